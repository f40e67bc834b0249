/*
 * Wraps reservation core calls for the desk windows. Each function runs its store work inside
 * safely, turns a refusal or a failed lookup into an error box, and returns a plain result for the
 * caller to act on. The typed path runs in three steps, each stopping at the first empty input or
 * unmatched lookup. reserveTypedWithBoxes resolves the book to a title. reserveForTypedMember
 * resolves the member to a name. reserveTitleWithBoxes then writes the reservation.
 */
#include "reservations/DeskHooks.h"

#include "desk/core/DeskRules.h"
#include "platform/MessageBox.h"
#include "platform/Window.h"
#include "reservations/core/Reservations.h"

namespace tw {

bool reserveTitleWithBoxes(QWidget* parent, AppContext& ctx, const QString& title, const QString& member)
{
    // Done is only a starting value; it is read after safely returned true, by which time the
    // lambda has set it.
    ReserveResult result = ReserveResult::Done;
    if (!safely(parent, [&] {
            result = reserveTitle(ctx.store(), title, member, ctx.now(), ctx.operatorName());
        }))
        return false;
    if (result != ReserveResult::Done) {
        MessageBox::error(parent, reserveRefusalText(result, title, member));
        return false;
    }
    MessageBox::information(parent, member + QStringLiteral("已预约《") + title +
                                         QStringLiteral("》，有书归还时将为其保留"));
    return true;
}

bool reserveForTypedMember(QWidget* parent, AppContext& ctx, const QString& title, const QString& member)
{
    if (member.trimmed().isEmpty()) {
        MessageBox::error(parent, QStringLiteral("请输入预约会员的身份证号或姓名"));
        return false;
    }
    QString name;
    if (!safely(parent, [&] { name = nameOfTypedMember(ctx.store(), member); }))
        return false;
    // An empty name means neither lookup matched; the store call itself succeeded, since safely
    // returned true.
    if (name.isEmpty()) {
        MessageBox::error(parent, QStringLiteral("没有找到会员 ") + member.trimmed());
        return false;
    }
    return reserveTitleWithBoxes(parent, ctx, title, name);
}

bool reserveTypedWithBoxes(QWidget* parent, AppContext& ctx, const QString& book, const QString& member)
{
    if (book.trimmed().isEmpty()) {
        MessageBox::error(parent, QStringLiteral("请输入要预约的图书的条形码或名称"));
        return false;
    }
    QString title;
    if (!safely(parent, [&] { title = titleOfTypedBook(ctx.store(), book); }))
        return false;
    if (title.isEmpty()) {
        MessageBox::error(parent, QStringLiteral("没有找到图书 ") + book.trimmed());
        return false;
    }
    // The resolved title, not the typed text, is passed on, so a scanned barcode becomes its
    // book's title here.
    return reserveForTypedMember(parent, ctx, title, member);
}

bool heldCopyMayGo(QWidget* parent, AppContext& ctx, const QString& title, const QString& renter)
{
    std::optional<ActiveHold> hold;
    if (!safely(parent, [&] { hold = holdInTheWay(ctx.store(), title, renter, ctx.today()); }))
        return false;
    // With no hold of another member in the way, the rent goes on without a question.
    if (!hold)
        return true;
    // The copy is someone else's: the scanner's Enter must not give it away.
    return MessageBox::questionDefaultNo(parent, holdInTheWayQuestion(*hold, renter), QStringLiteral("警告"));
}

QString heldBooksLine(QWidget* parent, AppContext& ctx, const QString& member)
{
    QString text;
    // The result of safely is ignored: on failure text stays empty, so the caller shows no
    // held-books line.
    safely(parent, [&] { text = heldBooksText(activeHoldsOfMember(ctx.store(), member, ctx.today())); });
    return text;
}

QString returnMessageWithHold(const QString& message, const QString& title, const ReturnOutcome& outcome)
{
    // An empty heldFor means the return gave the copy to no waiting reservation.
    if (outcome.heldFor.isEmpty())
        return message;
    return message + QStringLiteral("\n\n") + holdNotice(title, outcome.heldFor);
}

int reservationHoldDays(AppContext& ctx)
{
    return holdDays(ctx.settings());
}

} // namespace tw
