// One row of a list selection screen: its label, inset 16 points at the sides and 8 above and
// below.
#pragma once

#include <QWidget>

class QLabel;

namespace orbiscribe {

class ListSelectionTableViewCell final : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *reuseIdentifier = "cell";

    explicit ListSelectionTableViewCell(QWidget *parent = nullptr);

    QLabel *label() const { return label_; }

private:
    QLabel *label_;
};

} // namespace orbiscribe
