#pragma once

#include "store/OutputFiles.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace tw {

class AppContext;

// Opens the window "打印会员卡" over `parent` for the members of those ID numbers. An ID that no
// member has is named in a box. Returns false when nothing was offered.
bool offerMemberCards(QWidget* parent, AppContext& ctx, const QStringList& ids);

// The command `--labels members [ID...] --pdf FILE`: the cards of the named members, or of every
// member with an ID number, CR80-sized, ten on an A4 page. Exit codes as for the book labels.
OutputOutcome writeMemberCardsCommand(const QString& dataDir, const QString& server, const QStringList& ids,
                                      const QString& pdfFile);

} // namespace tw
