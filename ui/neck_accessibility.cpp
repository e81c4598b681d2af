#include "neck_accessibility.h"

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

// The cell's letter is its name, its place on the neck its description: a
// screen reader speaks "A", then "1弦 5フレット". Its text, which a braille
// display shows, is both, or the place alone where it is empty.
class CellReading : public QAccessibleWidget, public ReadOnlyText {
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

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? letter() : QAccessibleWidget::text(kind);
    }
    using ReadOnlyText::text;
    int cursorPosition() const override { return 0; }
    QRect characterRect(int) const override { return rect(); }

private:
    QString letter() const { return qobject_cast<const NeckCell *>(object())->text(); }
    QString shown() const override
    {
        const QString place = widget()->accessibleDescription();
        return letter().isEmpty() ? place : letter() + QLatin1Char(' ') + place;
    }
};

// The neck as lines of text, the caret at the line the last command changed.
class NeckReading : public QAccessibleWidget, public ReadOnlyText {
public:
    explicit NeckReading(NeckWidget *neck) : QAccessibleWidget(neck, QAccessible::Paragraph) { }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    using QAccessibleWidget::text;
    using ReadOnlyText::text;
    int cursorPosition() const override { return neck()->readingCaret(); }
    QRect characterRect(int) const override { return rect(); }

private:
    const NeckWidget *neck() const { return qobject_cast<const NeckWidget *>(object()); }
    QString shown() const override { return neck()->readingLines().join(QLatin1Char('\n')); }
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

// One item of such a menu, as Qt's own menu item reads it, but a radio button.
class ChoiceReading : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ChoiceReading(QMenu *menu, QAction *action) : m_menu(menu), m_action(action) { }

    bool isValid() const override { return m_menu != nullptr && m_action != nullptr; }
    QObject *object() const override { return m_action; }
    QWindow *window() const override { return m_menu->windowHandle(); }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_menu); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::RadioButton; }

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? m_action->text() : QString();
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
        state.checkable = true;
        state.checked = m_action->isChecked();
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
            if (menu != nullptr && isChoiceOfOne(menu))
                return new ChoiceReading(menu, action);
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

void holdBackUnsettledFocus(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::Focus && !g_settled) {
        if (auto *neck = qobject_cast<NeckWidget *>(event->object())) {
            reportFocusWhenSettled(neck);
            return;
        }
    }
    passOn(event);
}

void passOn(QAccessibleEvent *event)
{
    QAccessible::installUpdateHandler(g_passOn);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&holdBackUnsettledFocus);
}

} // namespace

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
        QAccessible::updateAccessibility(&focus);
        g_settled = false;
    });
}

// Qt 6.8 tells the reader an announcement as such. Before it, the text is
// the neck's description for a moment: screen readers speak a change of the
// description of what has the focus, and say nothing when it is emptied.
void announce(NeckWidget *neck, const QString &text)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent announcement(neck, text);
    QAccessible::updateAccessibility(&announcement);
#else
    neck->setAccessibleDescription(text);
    neck->setAccessibleDescription(QString());
#endif
}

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

void installAccessibility()
{
    QAccessible::installFactory(&reading);
    g_passOn = QAccessible::installUpdateHandler(&holdBackUnsettledFocus);
}
