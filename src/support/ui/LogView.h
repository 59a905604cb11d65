// The log viewer: a level picker, a search field and the messages that pass them.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "support/ui/LogViewModel.h"

#include <QAbstractListModel>
#include <QWidget>

#include <memory>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;

namespace orbiscribe {

class ThemeManager;

/// The messages of one state as list rows; a state that only adds messages inserts rows.
class LogListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { levelRole = Qt::UserRole + 1, dateRole };

    using QAbstractListModel::QAbstractListModel;

    void setMessages(const std::vector<LogRecorder::Message> &messages);
    const std::vector<LogRecorder::Message> &messages() const { return messages_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<LogRecorder::Message> messages_;
};

/// The message's date and time in the user's locale, with seconds.
QString logTimestamp(std::chrono::system_clock::time_point date);

/// Follows the model's states while it is shown. The search field stays whenever the recorder
/// holds messages, also when none of them matches, so a search can be corrected in place.
/// Main thread.
class LogView final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    /// The model and the manager are borrowed for the life of the view.
    LogView(LogViewModel &viewModel, ThemeManager &themeManager, QWidget *parent = nullptr);
    /// A view that owns its model.
    LogView(std::unique_ptr<LogViewModel> viewModel, ThemeManager &themeManager,
            QWidget *parent = nullptr);
    ~LogView() override;

    const LogViewModel::MessageState &messageState() const { return messageState_; }
    QLineEdit *searchField() const { return searchField_; }
    QToolButton *levelButton(LogLevel level) const;
    QLabel *centeredText() const { return centeredText_; }
    QListView *list() const { return list_; }
    LogListModel &listModel() { return model_; }

    void apply(const Theme &theme) override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setMessageState(const LogViewModel::MessageState &state);

    std::unique_ptr<LogViewModel> ownedViewModel_;
    LogViewModel &viewModel_;
    ThemeManager &themeManager_;
    LogViewModel::MessageState messageState_;
    LogListModel model_;
    AnyCancellable subscription_;
    QButtonGroup *levels_;
    QLineEdit *searchField_;
    QStackedWidget *content_;
    QLabel *centeredText_;
    QListView *list_;
};

} // namespace orbiscribe
