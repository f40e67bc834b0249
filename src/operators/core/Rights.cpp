/*
 * Maps each right's caption to its `system` field and checks a right for the logged-in operator.
 * The check searches `system` from the first record for the record whose name, with operatorPrefix
 * added in front, equals ctx.currentOperator, and then reads that record's flag for the right.
 */
#include "operators/core/Rights.h"

#include "config/AppContext.h"

namespace tw {

QStringList rightNames()
{
    return {QStringLiteral("图书入库"), QStringLiteral("修改图书"), QStringLiteral("删除图书"),
            QStringLiteral("报警设置"), QStringLiteral("会员办卡"), QStringLiteral("修改会员"),
            QStringLiteral("删除会员"), QStringLiteral("租金设置"), QStringLiteral("租借方案"),
            QStringLiteral("收入明细")};
}

int rightField(const QString& right)
{
    const int i = int(rightNames().indexOf(right));
    // The field number is the caption's index plus 3. For example, "修改图书" at index 1 gives field
    // 4, and an unknown caption gives index -1 and so field 0.
    return i < 0 ? 0 : i + 3;
}

RightCheck checkRightIn(AppContext& ctx, const QString& right)
{
    RecordStore& s = ctx.store();
    s.selectTable(QStringLiteral("system"));
    s.openTable(QStringLiteral("system.bbr"));
    s.goFirst();
    const QString panel = ctx.currentOperator;
    if (!s.findNext([&] { return operatorPrefix() + s.readField(1) == panel; }))
        return RightCheck::NoOperator;
    const int field = rightField(right);
    // Field 0 short-circuits to Refused without reading any flag.
    return field && s.readBool(field) ? RightCheck::Allowed : RightCheck::Refused;
}

} // namespace tw
