// A labelled progress bar row.
#pragma once

#include "foundation/ui/NamedRow.h"

namespace orbiscribe {

class ProgressView;

/// The accessibility value is the progress as a percentage in the current locale.
class NamedProgressView final : public NamedRow
{
    Q_OBJECT

public:
    explicit NamedProgressView(QWidget *parent = nullptr);

    ProgressView *progressView() const { return progressView_; }

    /// A fraction from 0 to 1 as a whole percentage with the locale's digits and percent sign.
    static QString accessibilityValueFormatter(double fraction);

    QString accessibilityValue() const override;
    /// Caption = label; track = progressTrackColor; filled part = progressColor.
    void apply(const Theme &theme) override;

private:
    ProgressView *progressView_;
};

} // namespace orbiscribe
