/*
 * Compares each user edit of the field with the text it last accepted, reduces the change to one
 * replaced span, and lets filterNumericEdit decide whether the edit stands, is undone or is
 * rewritten. previous_ is the state all of this rests on: every branch of filter sets it, and
 * textWasSet resyncs it after code changes the text, since QLineEdit emits textEdited only for
 * user edits.
 */
#include "shooting/ui/NumericFieldFilter.h"

#include "shooting/ui/ShootingInputs.h"

#include <QLineEdit>

#include <algorithm>

namespace orbiscribe {

NumericFieldFilter::NumericFieldFilter(QLineEdit &field)
    : QObject(&field)
    , field_(field)
    , previous_(field.text())
{
    connect(&field_, &QLineEdit::textEdited, this, &NumericFieldFilter::filter);
}

void NumericFieldFilter::textWasSet()
{
    previous_ = field_.text();
}

void NumericFieldFilter::filter(const QString &newText)
{
    // The edit is the part between the common beginning and the common end of both texts.
    const QString old = previous_;
    // Example: old "12", new "132": the prefix stops at 1 ("1"), and the suffix reaches 1 ("2"),
    // so the edit replaces 0 characters at 1 with "3".
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(old.size(), newText.size());
    while (prefix < shorter && old[prefix] == newText[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // Bounding the suffix by shorter - prefix keeps it from overlapping the prefix when the same
    // character repeats, as in "11" becoming "111".
    while (suffix < shorter - prefix &&
           old[old.size() - 1 - suffix] == newText[newText.size() - 1 - suffix])
        ++suffix;
    const QString replacement = newText.mid(prefix, newText.size() - prefix - suffix);
    const NumericEdit edit =
        filterNumericEdit(old.toStdString(), static_cast<std::size_t>(prefix),
                          static_cast<std::size_t>(old.size() - prefix - suffix),
                          replacement.toStdString());
    switch (edit.kind) {
    case NumericEdit::Kind::accept:
        previous_ = newText;
        emit edited(newText);
        return;
    case NumericEdit::Kind::refuse: {
        // The cursor goes back to where the refused edit began instead of jumping to the end after
        // setText.
        const int cursor = static_cast<int>(std::min<qsizetype>(prefix, old.size()));
        field_.setText(old);
        field_.setCursorPosition(cursor);
        previous_ = old;
        return;
    }
    case NumericEdit::Kind::replace: {
        const QString text = QString::fromStdString(edit.text);
        // previous_ takes the rewritten text so that the next edit is compared with what the field
        // really shows.
        field_.setText(text);
        previous_ = text;
        emit edited(text);
        return;
    }
    }
}

} // namespace orbiscribe
