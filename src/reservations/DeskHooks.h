#pragma once

#include <QString>

class QWidget;

namespace tw {

class AppContext;
struct ReturnOutcome;

// What the rent and return windows and the book list ask of reservations, each a call with its
// boxes, so that the windows stay as they are.

// Reserves the title for the member: an error box with the refusal, or an information box that it
// is reserved. True when it was reserved.
bool reserveTitleWithBoxes(QWidget* parent, AppContext& ctx, const QString& title, const QString& member);

// The same for a book and a member as a person typed them: a barcode or a title, an ID number or a
// name. An error box names what was not found.
bool reserveTypedWithBoxes(QWidget* parent, AppContext& ctx, const QString& book, const QString& member);
// The same for a title chosen from a list and a member typed.
bool reserveForTypedMember(QWidget* parent, AppContext& ctx, const QString& title, const QString& member);

// Before a copy of the title is rented to `renter`: when it would take a copy held for someone
// else, asks "《X》为Y预约保留至…，仍要租给Z吗？". False when the answer is No (or the store
// failed): nothing is to be written.
bool heldCopyMayGo(QWidget* parent, AppContext& ctx, const QString& title, const QString& renter);

// "预约到书：《X》，保留至…" for the member's held books, one a line; empty when none (or the store failed).
QString heldBooksLine(QWidget* parent, AppContext& ctx, const QString& member);

// The return's message with the hold notice under it when the copy is now held for someone.
QString returnMessageWithHold(const QString& message, const QString& title, const ReturnOutcome& outcome);

// The shop's setting of how many days a returned copy is held.
int reservationHoldDays(AppContext& ctx);

} // namespace tw
