#include "neck_accessibility.h"

#include "board_reading.h"
#include "neck_label.h"
#include "neck_widget.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

// Read only, no selection, no caret to move: what a text that is only read
// offers, the text and the caret given by the derived class.
class ReadOnlyText : public QAccessibleTextInterface {
public:
    QString text(int startOffset, int endOffset) const override
    {
        return shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(shown().size()); }
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    void setCursorPosition(int) override { }
    int offsetAtPoint(const QPoint &) const override { return 0; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    // Lines end at a line feed, not where a line could wrap.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override
    {
        if (boundaryType != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
        const QString all = shown();
        const auto lineFeed = QLatin1Char('\n');
        *startOffset = offset > 0 ? static_cast<int>(all.lastIndexOf(lineFeed, offset - 1)) + 1 : 0;
        const auto end = all.indexOf(lineFeed, offset);
        *endOffset = end < 0 ? static_cast<int>(all.size()) : static_cast<int>(end) + 1;
        return all.mid(*startOffset, *endOffset - *startOffset);
    }

protected:
    virtual QString shown() const = 0;
};

// A cell is read as its letter and its place, "A 1げん 5フレット", or its
// place alone where it is empty: in one name, since what a braille display
// shows of it is its name and, in one version of Orca, no description.
class CellReading : public QAccessibleWidget {
public:
    // A plain part of the neck: screen readers place a table cell only in a
    // table, and speak no label's description.
    explicit CellReading(NeckCell *cell) : QAccessibleWidget(cell, QAccessible::Client) { }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.focusable = true; // by the neck's arrow keys
        state.readOnly = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name)
            return {};
        m_nameRead = true;
        const auto *cell = qobject_cast<const NeckCell *>(object());
        return BoardReading::cellName(cell->text(), cell->string(), cell->position());
    }

    // A reader holds a cell's name only once it has read it, here, or been
    // told it, which reads it here too; until then no change can leave it a
    // stale name, and a reader answers each change it is told of with tens
    // of calls into the window. Being given the cell itself, as one of the
    // neck's parts or in an event, gives it no name.
    bool nameRead() const { return m_nameRead; }

private:
    mutable bool m_nameRead = false;
};

// Where the cells of the reading's part at the offset lie on the screen; the
// whole neck for a part that has none.
QRect placesRect(const NeckWidget *neck, int offset)
{
    const QRect area = neck->areaOf(neck->reading().placesAt(offset));
    const QRect local = area.isEmpty() ? neck->rect() : area;
    return {neck->mapToGlobal(local.topLeft()), local.size()};
}

// A reading with no parts of its own.
class LeafReading : public QAccessibleInterface {
public:
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
};

// The whole neck in one line, for Home on the neck: a part of the neck's
// reading, not of the window, that the reader is given the focus of.
class WholeNeckReading : public LeafReading, public ReadOnlyText {
public:
    explicit WholeNeckReading(NeckWidget *neck) : m_neck(neck) { }

    bool isValid() const override { return m_neck != nullptr; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_neck->window()->windowHandle(); }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_neck); }
    QAccessible::Role role() const override { return QAccessible::Paragraph; }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? m_neck->accessibleName() + QStringLiteral(" ぜんたい") : QString();
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override { return {m_neck->mapToGlobal(QPoint()), m_neck->size()}; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.focused = m_neck->hasFocus() && m_neck->reading().wholeRead();
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface *>(this) : nullptr;
    }

    using ReadOnlyText::text;
    int cursorPosition() const override { return 0; }
    QRect characterRect(int offset) const override { return placesRect(m_neck, offset); }

private:
    QString shown() const override { return m_neck->reading().wholeRead() ? m_neck->reading().whole() : QString(); }

    QPointer<NeckWidget> m_neck;
};

// The neck as its reading's lines, the caret on the part the last command
// changed; Where Am I reads the line at the caret. Its last child is the
// whole neck in one line, for Home. Neither is a text area to a reader,
// which would announce it as read only in English words before every line.
class NeckReading : public QAccessibleWidget, public ReadOnlyText {
public:
    explicit NeckReading(NeckWidget *neck)
        : QAccessibleWidget(neck, QAccessible::Paragraph), m_whole(new WholeNeckReading(neck))
    {
        QAccessible::registerAccessibleInterface(m_whole);
    }
    ~NeckReading() override { QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(m_whole)); }
    NeckReading(const NeckReading &) = delete;
    NeckReading &operator=(const NeckReading &) = delete;
    NeckReading(NeckReading &&) = delete;
    NeckReading &operator=(NeckReading &&) = delete;

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.focused = state.focused && !neck()->reading().wholeRead();
        state.focusable = false;
        return state;
    }

    int childCount() const override { return QAccessibleWidget::childCount() + 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == QAccessibleWidget::childCount() ? m_whole : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child == m_whole ? QAccessibleWidget::childCount() : QAccessibleWidget::indexOfChild(child);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    using QAccessibleWidget::text;
    using ReadOnlyText::text;
    int cursorPosition() const override { return neck()->reading().caret(); }
    QRect characterRect(int offset) const override { return placesRect(neck(), offset); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override
    {
        if (boundaryType != QAccessible::LineBoundary)
            return ReadOnlyText::textAtOffset(offset, boundaryType, startOffset, endOffset);
        return neck()->reading().lineAt(offset, startOffset, endOffset);
    }

private:
    NeckWidget *neck() const { return qobject_cast<NeckWidget *>(object()); }
    QString shown() const override { return neck()->reading().text(); }

    WholeNeckReading *m_whole;
};

// A menu whose items are all of one exclusive group.
bool isChoiceOfOne(const QMenu *menu)
{
    const QList<QAction *> items = menu->actions();
    const QActionGroup *group = items.isEmpty() ? nullptr : items.first()->actionGroup();
    return group != nullptr && group->isExclusive()
        && std::all_of(items.begin(), items.end(),
                       [group](const QAction *item) { return item->actionGroup() == group; });
}

// Such a menu, as Qt's own reads a menu; Qt's would not count a radio
// button among its items.
class ChoiceMenuReading : public QAccessibleWidget {
public:
    explicit ChoiceMenuReading(QMenu *menu) : QAccessibleWidget(menu, QAccessible::PopupMenu) { }

    int childCount() const override { return static_cast<int>(menu()->actions().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QAction *> items = menu()->actions();
        return index >= 0 && index < items.size() ? QAccessible::queryAccessibleInterface(items[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return static_cast<int>(menu()->actions().indexOf(qobject_cast<QAction *>(child->object())));
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAction *item = menu()->actionAt(menu()->mapFromGlobal(QPoint(x, y)));
        return item != nullptr ? QAccessible::queryAccessibleInterface(item) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        QAction *item = menu()->activeAction();
        return item != nullptr ? QAccessible::queryAccessibleInterface(item) : nullptr;
    }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? menu()->title() : QAccessibleWidget::text(kind);
    }

    // The menu's item in the menu bar, as for Qt's own menus.
    QAccessibleInterface *parent() const override
    {
        QAction *opener = menu()->menuAction();
        for (QObject *owner : opener->associatedObjects()) {
            if (owner == menu() || qobject_cast<QWidget *>(owner) == nullptr)
                continue;
            QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(owner);
            for (int i = 0; bar != nullptr && i < bar->childCount(); ++i) {
                QAccessibleInterface *item = bar->child(i);
                if (item != nullptr && item->object() == opener)
                    return item;
            }
        }
        return QAccessibleWidget::parent();
    }

private:
    QMenu *menu() const { return qobject_cast<QMenu *>(widget()); }
};

QMenu *menuOf(const QAction *action)
{
    for (QObject *owner : action->associatedObjects()) {
        if (auto *menu = qobject_cast<QMenu *>(owner))
            return menu;
    }
    return nullptr;
}

// An item of a menu, as Qt's own menu item reads it, but named in the
// voice's words; in a choice of one, a radio button.
class ItemReading : public LeafReading, public QAccessibleActionInterface {
public:
    ItemReading(QMenu *menu, QAction *action) : m_menu(menu), m_action(action), m_choice(isChoiceOfOne(menu)) { }

    bool isValid() const override { return m_menu != nullptr && m_action != nullptr; }
    QObject *object() const override { return m_action; }
    QWindow *window() const override { return m_menu->windowHandle(); }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_menu); }
    QAccessible::Role role() const override { return m_choice ? QAccessible::RadioButton : QAccessible::MenuItem; }

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? BoardReading::spoken(m_action->text()) : QString();
    }
    void setText(QAccessible::Text, const QString &) override { }

    QRect rect() const override
    {
        const QRect area = m_menu->actionGeometry(m_action);
        return {m_menu->mapToGlobal(area.topLeft()), area.size()};
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !m_menu->isVisible();
        state.disabled = !m_action->isEnabled();
        state.focusable = true;
        state.focused = m_menu->activeAction() == m_action;
        state.checkable = m_choice;
        state.checked = m_choice && m_action->isChecked();
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            m_action->trigger();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QMenu> m_menu;
    QPointer<QAction> m_action;
    bool m_choice;
};

QAccessibleInterface *reading(const QString &className, QObject *object)
{
    // Asked once for each class the object is, most derived first.
    if (className == QLatin1String("NeckWidget")) {
        if (auto *neck = qobject_cast<NeckWidget *>(object))
            return new NeckReading(neck);
    } else if (className == QLatin1String("NeckCell")) {
        if (auto *cell = qobject_cast<NeckCell *>(object))
            return new CellReading(cell);
    } else if (className == QLatin1String("QAction")) {
        if (auto *action = qobject_cast<QAction *>(object)) {
            QMenu *menu = menuOf(action);
            if (menu != nullptr && (isChoiceOfOne(menu) || BoardReading::spoken(action->text()) != action->text()))
                return new ItemReading(menu, action);
        }
    } else if (className == QLatin1String("QMenu")) {
        if (auto *menu = qobject_cast<QMenu *>(object); menu != nullptr && isChoiceOfOne(menu))
            return new ChoiceMenuReading(menu);
    }
    return nullptr;
}

// Events pass on to whatever handled them before, Qt's own bridge to the
// reader unless a test listens; the neck's focus waits until it settles.
QAccessible::UpdateHandler g_passOn = nullptr;
bool g_settled = false;

void passOn(QAccessibleEvent *event);
void reportFocusWhenSettled(NeckWidget *neck);

// A cell's new name is news only to a reader that has its old one.
bool unreadCellRenamed(QAccessibleEvent *event)
{
    if (event->type() != QAccessible::NameChanged || qobject_cast<NeckCell *>(event->object()) == nullptr)
        return false;
    const auto *cell = dynamic_cast<const CellReading *>(event->accessibleInterface());
    return cell != nullptr && !cell->nameRead();
}

// Qt's window tells the reader it is active each time the focus moves to
// or from one of its native windows, its own menus among them, and calls
// it an activation for as long as the application still counts it active:
// every menu that opens or closes would have the reader take in the whole
// window again, about eighty calls into it. The application's own changes
// of the active window reach the reader apart from this, and the focus
// coming back from a menu is told as the focus.
bool windowFocusMoved(QAccessibleEvent *event)
{
    if (event->type() != QAccessible::StateChanged)
        return false;
    QAccessible::State active;
    active.active = true;
    const auto *widget = qobject_cast<const QWidget *>(event->object());
    return widget != nullptr && widget->isWindow()
        && static_cast<QAccessibleStateChangeEvent *>(event)->changedStates() == active;
}

// What of Qt's own telling reaches the reader: not the window's focus moving
// to its own menus, not a cell renamed that the reader never read, and the
// neck's focus only once it has settled.
void passOnWhatIsNews(QAccessibleEvent *event)
{
    if (windowFocusMoved(event))
        return;
    if (event->type() == QAccessible::Focus && !g_settled) {
        if (auto *neck = qobject_cast<NeckWidget *>(event->object())) {
            reportFocusWhenSettled(neck);
            return;
        }
    }
    if (unreadCellRenamed(event))
        return;
    passOn(event);
}

void passOn(QAccessibleEvent *event)
{
    QAccessible::installUpdateHandler(g_passOn);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&passOnWhatIsNews);
}

// The neck tells the reader it has the focus, once no menu is open.
void reportFocusWhenSettled(NeckWidget *neck)
{
    static QPointer<NeckWidget> waiting;
    if (waiting == neck)
        return;
    waiting = neck;
    QTimer::singleShot(0, neck, [neck] {
        waiting = nullptr;
        if (!neck->hasFocus() || QApplication::activePopupWidget() != nullptr)
            return;
        g_settled = true;
        QAccessibleEvent focus(neck, QAccessible::Focus);
        if (neck->reading().wholeRead())
            focus.setChild(QAccessible::queryAccessibleInterface(neck)->childCount() - 1);
        QAccessible::updateAccessibility(&focus);
        g_settled = false;
    });
}

} // namespace

void keepReaderInMenu(QMenu *menu)
{
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        QTimer::singleShot(0, menu, [menu] {
            QAction *item = menu->activeAction();
            if (!menu->isVisible() || item == nullptr)
                return;
            QAccessibleEvent focus(menu, QAccessible::Focus);
            focus.setChild(static_cast<int>(menu->actions().indexOf(item)));
            QAccessible::updateAccessibility(&focus);
        });
    });
}

// Once, however many windows are made.
void installAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&reading);
    g_passOn = QAccessible::installUpdateHandler(&passOnWhatIsNews);
}
