// A labelled read-only value row: caption on the leading side, the value right-aligned.
#pragma once

#include "foundation/ui/NamedRow.h"

namespace orbiscribe {

/// The accessibility value is the content label's text as it is when read.
class NamedLabel final : public NamedRow
{
    Q_OBJECT

public:
    explicit NamedLabel(QWidget *parent = nullptr);

    QLabel *contentLabel() const { return contentLabel_; }

    QString accessibilityValue() const override;
    /// Both texts take the label colour.
    void apply(const Theme &theme) override;

private:
    QLabel *contentLabel_;
};

} // namespace orbiscribe
