// The shooting services' displays over the screen's widgets.
#pragma once

#include "foundation/ui/ProgressView.h"
#include "foundation/ui/TitleAccessoryRow.h"
#include "shooting/Displays.h"

#include <QLabel>
#include <QPointer>

namespace orbiscribe {

/// Does nothing once its label is gone.
class LabelWidgetDisplay final : public LabelDisplay
{
public:
    // QPointer becomes null once the label is destroyed, so every method checks it first and does
    // nothing for a deleted label.
    explicit LabelWidgetDisplay(QLabel *label)
        : label_(label)
    {
    }

    std::optional<std::string> text() const override
    {
        // An empty label reads as no text, so setText(std::nullopt) and setText("") both read back
        // as std::nullopt.
        if (!label_ || label_->text().isEmpty())
            return std::nullopt;
        return label_->text().toStdString();
    }
    void setText(std::optional<std::string> text) override
    {
        if (label_)
            label_->setText(text ? QString::fromStdString(*text) : QString());
    }

private:
    QPointer<QLabel> label_;
};

class ProgressWidgetDisplay final : public ProgressDisplay
{
public:
    explicit ProgressWidgetDisplay(ProgressView *bar)
        : bar_(bar)
    {
    }

    // The unnamed flag is ignored; only the progress value reaches the view.
    void setProgress(float progress, bool) override
    {
        if (bar_)
            bar_->setProgress(progress);
    }

private:
    QPointer<ProgressView> bar_;
};

class RowWidgetDisplay final : public RowDisplay
{
public:
    explicit RowWidgetDisplay(TitleAccessoryRow *row)
        : row_(row)
    {
    }

    void setHidden(bool hidden) override
    {
        if (row_)
            row_->setHidden(hidden);
    }
    // True only when the row still exists and its top-level window is visible, even if the row
    // itself is hidden.
    bool isInWindow() const override { return row_ && row_->window()->isVisible(); }
    void setAccessibilityValue(std::optional<std::string> value) override
    {
        // No value clears the accessibility value by setting an empty QString.
        if (row_)
            row_->setAccessibilityValue(value ? QString::fromStdString(*value) : QString());
    }

private:
    QPointer<TitleAccessoryRow> row_;
};

} // namespace orbiscribe
