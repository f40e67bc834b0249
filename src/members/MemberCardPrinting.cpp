/*
 * Turns member ID numbers into printable member cards along two paths that share one conversion.
 * offerMemberCards reads the members from the open shop's store and hands the cards to the label
 * print window. writeMemberCardsCommand reads them through readShopForCommand, lays them out on an
 * A4 sheet of two by five cards and writes the PDF. Both name every ID that matched no member: the
 * window shows them in a box and goes on with the members found, while the command fails outright.
 */
#include "members/MemberCardPrinting.h"

#include "config/ReceiptSettings.h"
#include "maintenance/core/ShopTransfer.h"
#include "members/core/MemberCardLabels.h"
#include "platform/LabelPrintWindow.h"
#include "platform/MessageBox.h"
#include "platform/Window.h"
#include "config/AppContext.h"
#include "platform/core/Conversions.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFileInfo>

namespace tw {

namespace {

// One card per member, in the members' order, each stamped with the same shop name; a member
// without a valid expiry date gets an empty expiry text rather than a formatted date.
QList<MemberCardLabel> toCards(const QList<LabelMember>& members, const QString& shopName)
{
    QList<MemberCardLabel> cards;
    for (const LabelMember& m : members)
        cards << MemberCardLabel{m.id, m.name, m.cardType, m.expiry.isValid() ? longDateText(m.expiry) : QString(),
                                 shopName};
    return cards;
}

// The unmatched IDs are joined with the Chinese enumeration comma, so any number of unknown IDs
// makes a single message.
QString unknownText(const QStringList& unknown)
{
    return QStringLiteral("没有证件号码为 %1 的会员").arg(unknown.join(QStringLiteral("、")));
}

} // namespace

bool offerMemberCards(QWidget* parent, AppContext& ctx, const QStringList& ids)
{
    QList<LabelMember> members;
    QStringList unknown;
    // When reading fails, safely has already dealt with the error, and nothing is offered.
    if (!safely(parent, [&] { members = labelMembers(ctx.store(), ids, &unknown); }))
        return false;
    if (!unknown.isEmpty())
        MessageBox::error(parent, unknownText(unknown));
    if (members.isEmpty())
        return false;
    openLabelPrintWindow(ctx, LabelPrintWindow::Kind::MemberCards,
                         memberCardRun(toCards(members, readReceiptOptions(ctx.settings()).shopName)), parent);
    return true;
}

OutputOutcome writeMemberCardsCommand(const QString& dataDir, const QString& server, const QStringList& ids,
                                      const QString& pdfFile)
{
    // The output path is checked before the shop is opened, so a refused target never touches the
    // store.
    const OutputTarget target = checkOutputTarget(dataDir, pdfFile, OutputKind::Pdf);
    if (!target.refusal.isEmpty())
        return OutputOutcome::refused(target.refusal);
    QList<LabelMember> members;
    QStringList unknown;
    QString shopName;
    // The members and the shop name are both read inside the callback, while the context that
    // readShopForCommand opens is still available.
    if (const QString error = readShopForCommand(dataDir, server, {QStringLiteral("people.bbr")},
                                                 [&](AppContext& ctx) {
                                                     members = labelMembers(ctx.store(), ids, &unknown);
                                                     shopName = readReceiptOptions(ctx.settings()).shopName;
                                                 });
        !error.isEmpty())
        return OutputOutcome::failed(error);
    if (!unknown.isEmpty())
        return OutputOutcome::failed(unknownText(unknown));
    // Reached only when no ID was unknown and still no member came back; no file is written then.
    if (members.isEmpty())
        return OutputOutcome::failed(QStringLiteral("没有带证件号码的会员，没有写入 %1").arg(pdfFile));
    QString error;
    const QByteArray pdf =
        labelsPdf(memberCardRun(toCards(members, shopName)), sheetLayout(LabelSheet::A4Cards2x5), 0,
                  QStringLiteral("会员卡"), &error);
    // An empty PDF means labelsPdf failed and put its reason in `error`.
    if (pdf.isEmpty())
        return OutputOutcome::failed(error);
    if (const QString reason = writeWholeFile(target.path, pdf); !reason.isEmpty())
        return OutputOutcome::failed(writeFailureText(pdfFile, reason));
    // The default outcome is returned only once the whole file has been written.
    return {};
}

} // namespace tw
