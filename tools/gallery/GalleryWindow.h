// A window frame for the gallery: header bar with a title, and a content area.
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace orbiscribe {

struct Theme;

/// Renders one window to NAME.png; answers whether the file was written.
using RenderScene = std::function<bool(const QString &name, QWidget &window, QSize size)>;

/// Drawn like a client-side decorated window of a dark desktop: rounded top corners, a header
/// bar with the title in the middle and a close button, a hairline border.
class GalleryWindow final : public QWidget
{
public:
    GalleryWindow(const QString &title, const Theme &theme, QWidget *parent = nullptr);

    QVBoxLayout *contentLayout() const { return contentLayout_; }
    QWidget *content() const { return content_; }
    /// The header's title, for a screen whose title changes as its run goes.
    void setTitle(const QString &title)
    {
        title_ = title;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString title_;
    QColor headerColor_;
    QColor borderColor_;
    QColor backgroundColor_;
    QColor titleColor_;
    QWidget *content_;
    QVBoxLayout *contentLayout_;
};

/// A grouped list: rows on a rounded card, split by hairlines, under a small caption.
class GallerySection final : public QWidget
{
public:
    GallerySection(const QString &caption, const Theme &theme, QWidget *parent = nullptr);

    void addRow(QWidget *row);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor cardColor_;
    QColor separatorColor_;
    QWidget *card_;
    QVBoxLayout *rows_;
    std::vector<QWidget *> rowWidgets_;
};

} // namespace orbiscribe
