// Applies the numeric-field rule to every edit of a line edit, typed or pasted.
#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

namespace orbiscribe {

/// Lives as a child of its field. An edit the rule refuses puts the earlier text back; an edit
/// it rewrites puts the rewritten text in. `edited` follows every edit that stands, with the
/// field's new text. Main thread only.
class NumericFieldFilter final : public QObject
{
    Q_OBJECT

public:
    explicit NumericFieldFilter(QLineEdit &field);

    /// Code that sets the field's text calls this afterwards, so that the next edit is read
    /// against that text.
    void textWasSet();

signals:
    void edited(const QString &text);

private:
    void filter(const QString &newText);

    QLineEdit &field_;
    QString previous_;
};

} // namespace orbiscribe
