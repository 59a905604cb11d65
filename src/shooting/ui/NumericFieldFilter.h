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

    /// The text the field had before the user's edit, for code that sets the field directly.
    void textWasSet();

signals:
    void edited(const QString &text);

private:
    void filter(const QString &newText);

    QLineEdit &field_;
    QString previous_;
};

} // namespace orbiscribe
