// The title bar follows the screen on top; screens leave with deleteLater.
#include "navigation/ui/NavigationController.h"

#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/Symbol.h"
#include "foundation/ui/TextStyles.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orbiscribe {

NavigationController::NavigationController(Screen rootViewController, ThemeManager *themeManager,
                                           QWidget *parent)
    : QWidget(parent)
    , leading_(new QWidget(this))
    , back_(new QToolButton(this))
    , title_(new QLabel(this))
    , rightBarButton_(new QToolButton(this))
    , stack_(new QStackedWidget(this))
    , themeManager_(themeManager)
{
    setAutoFillBackground(true);
    // The title bar row holds the leading accessory, the back button, the title (which takes the
    // spare width) and the right bar button.
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 4);
    bar->setSpacing(6);
    auto *leadingLayout = new QHBoxLayout(leading_);
    leadingLayout->setContentsMargins(0, 0, 0, 0);
    // The accessory stays hidden until something shows it.
    leading_->hide();
    back_->setAutoRaise(true);
    back_->setAccessibleName(tr("Back"));
    back_->hide();
    connect(back_, &QToolButton::clicked, this, &NavigationController::popViewController);
    title_->setTextInteractionFlags(Qt::NoTextInteraction);
    bar->addWidget(leading_);
    bar->addWidget(back_);
    bar->addWidget(title_, 1);
    rightBarButton_->setAutoRaise(true);
    rightBarButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    rightBarButton_->hide();
    bar->addWidget(rightBarButton_);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(stack_, 1);

    // Sets the title font, in the headline style, before any title is shown.
    setPrefersLargeTitles(false);
    // A null root leaves the stack empty, so topViewController() and rootViewController() return
    // null.
    if (rootViewController)
        pushViewController(std::move(rootViewController));
    if (themeManager)
        themeManager->subscribe(*this);
}

NavigationController::~NavigationController()
{
    // The stacked screens go with the stack; they no longer report to it on their way.
    for (int index = 0; index < stack_->count(); ++index)
        stack_->widget(index)->removeEventFilter(this);
}

void NavigationController::setNavigationBarHidden(bool hidden)
{
    navigationBarHidden_ = hidden;
    title_->setVisible(!hidden);
    // The back button needs more than one screen, as in pushViewController and popViewController.
    back_->setVisible(!hidden && stack_->count() > 1);
    updateRightBarButton();
}

void NavigationController::pushViewController(Screen screen)
{
    if (!screen)
        return;
    // The stack parents the screen and makes it the one on top.
    stack_->addWidget(screen.get());
    stack_->setCurrentWidget(screen.get());
    // The filter lets eventFilter follow changes to the screen's window title.
    screen->installEventFilter(this);
    if (screen.isKept())
        kept_.push_back(screen.get());
    back_->setVisible(!navigationBarHidden_ && stack_->count() > 1);
    updateTitle();
}

void NavigationController::popViewController()
{
    // The root is never popped; with one screen or none, nothing happens.
    if (stack_->count() <= 1)
        return;
    letGo(topViewController());
    back_->setVisible(!navigationBarHidden_ && stack_->count() > 1);
    updateTitle();
}

void NavigationController::letGo(QWidget *screen)
{
    // The filter goes first, so the leaving screen no longer reports title changes.
    screen->removeEventFilter(this);
    stack_->removeWidget(screen);
    screen->hide();
    // removeOne is true only for a kept screen, which is dropped from the list and only hidden;
    // any other is deleted later.
    if (!kept_.removeOne(screen))
        deleteWidgetLater(screen);
}

QWidget *NavigationController::topViewController() const
{
    // Pushes append, so the top is the last index.
    return stack_->count() ? stack_->widget(stack_->count() - 1) : nullptr;
}

QWidget *NavigationController::rootViewController() const
{
    return stack_->count() ? stack_->widget(0) : nullptr;
}

int NavigationController::depth() const
{
    return stack_->count();
}

void NavigationController::setPrefersLargeTitles(bool large)
{
    prefersLargeTitles_ = large;
    title_->setFont(preferredFont(large ? TextStyle::title : TextStyle::headline));
}

QString NavigationController::title() const
{
    return title_->text();
}

void NavigationController::updateTitle()
{
    QWidget *top = topViewController();
    // The top screen's window title becomes both the bar's title and this widget's own window
    // title, which an enclosing widget can follow in turn.
    title_->setText(top ? top->windowTitle() : QString());
    setWindowTitle(title_->text());
    updateRightBarButton();
}

void NavigationController::updateRightBarButton()
{
    // Drops the previous top's change connection, so only the current action drives the button.
    QObject::disconnect(rightBarButtonChange_);
    QWidget *top = topViewController();
    QAction *action = top ? rightBarButtonItem(*top) : nullptr;
    // The previous action is removed from the button when a different one replaces it.
    if (QAction *shown = rightBarButton_->defaultAction(); shown && shown != action)
        rightBarButton_->removeAction(shown);
    rightBarButton_->setDefaultAction(action);
    // The button belongs to the title bar: a hidden bar hides it too.
    rightBarButton_->setVisible(!navigationBarHidden_ && action && action->isVisible());
    if (!action)
        return;
    // While this action stays in place, its visibility changes show or hide the button.
    rightBarButtonChange_ = connect(action, &QAction::changed, this, [this, action] {
        rightBarButton_->setVisible(!navigationBarHidden_ && action->isVisible());
    });
}

bool NavigationController::eventFilter(QObject *watched, QEvent *event)
{
    // Title changes of screens below the top are ignored; a push or pop reads the new top's title.
    if (event->type() == QEvent::WindowTitleChange && watched == topViewController())
        updateTitle();
    return QWidget::eventFilter(watched, event);
}

void NavigationController::setUsesSidebarBackground(bool sidebar)
{
    sidebarBackground_ = sidebar;
    if (themeManager_)
        apply(themeManager_->theme());
}

void NavigationController::apply(const Theme &theme)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window,
                     toQColor(sidebarBackground_ ? theme.cellColor : theme.background));
    palette.setColor(QPalette::WindowText, toQColor(theme.label));
    setPalette(palette);
    back_->setIcon(symbolIcon(QStringLiteral("chevron.left"), toQColor(theme.button)));
}

// Object name that marks a screen's right bar button among its child actions.
static const char *const rightBarButtonItemName = "rightBarButtonItem";

void setRightBarButtonItem(QWidget &screen, QAction &action)
{
    // Parenting gives the screen ownership of the action and lets rightBarButtonItem find it as a
    // direct child.
    action.setParent(&screen);
    action.setObjectName(QString::fromLatin1(rightBarButtonItemName));
}

QAction *rightBarButtonItem(const QWidget &screen)
{
    return screen.findChild<QAction *>(QString::fromLatin1(rightBarButtonItemName),
                                       Qt::FindDirectChildrenOnly);
}

void deleteUnlessParented(const QPointer<QWidget> &widget)
{
    // The QPointer is null once the widget is gone; a widget with a parent is left for that parent
    // to delete.
    if (widget && !widget->parent())
        deleteWidgetLater(widget);
}

void deleteWidgetLater(QWidget *widget)
{
    // Later: a screen may be replaced from inside one of its own signal handlers.
    if (QCoreApplication::instance())
        widget->deleteLater();
    else
        delete widget;
}

Screen navigationScreen(Screen root, ThemeManager *themeManager, bool prefersLargeTitles)
{
    // The stack parents the root; the stack itself is returned as the handle.
    auto *navigation = new NavigationController(std::move(root), themeManager);
    navigation->setPrefersLargeTitles(prefersLargeTitles);
    return adoptScreen(navigation);
}

NavigationController *navigationControllerOf(QWidget *widget)
{
    // The search starts at the widget itself, so a navigation controller passed in is returned as
    // is.
    for (QWidget *ancestor = widget; ancestor; ancestor = ancestor->parentWidget())
        if (auto *navigation = qobject_cast<NavigationController *>(ancestor))
            return navigation;
    return nullptr;
}

} // namespace orbiscribe
