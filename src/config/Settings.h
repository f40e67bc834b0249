#pragma once

#include "platform/core/ChineseText.h"

#include <QString>

namespace tw {

class RecordStore;

// The shop's set.ini: three alarm thresholds, each in a section with one key of the same name.
// Written in GBK; read as UTF-8 when the bytes are valid UTF-8, as GBK otherwise. Every read goes
// to the file afresh: nothing is cached. A shop on a database server keeps them there instead, so
// that every counter works with the same ones.
class Settings
{
public:
    explicit Settings(QString filePath, RecordStore* shop = nullptr) : m_path(std::move(filePath)), m_shop(shop) {}

    QString filePath() const { return m_path; }
    // The stored text; empty when the file, the section or the key is missing.
    QString read(const QString& section, const QString& key) const;
    // Why the file that is there cannot be read as settings (it cannot be opened, or its text is
    // not sections and keys: random bytes, a file of another kind); empty when it reads, and when
    // there is no file. Every value then reads as empty.
    QString unreadableReason() const;
    // The user's words for that: the file, why, and that the alarm thresholds are empty.
    QString unreadableMessage() const;
    // Creates the file, section and key as needed and replaces the value. Returns false (with a
    // reason) when the file could not be written; the old file is then left as it was.
    bool write(const QString& section, const QString& key, const QString& value, QString* error = nullptr);

    // The three thresholds as stored (text as typed) and as numbers.
    QString cardBalanceAlarmText() const { return read(cardBalanceAlarmKey(), cardBalanceAlarmKey()); }
    QString overdueDaysAlarmText() const { return read(overdueDaysAlarmKey(), overdueDaysAlarmKey()); }
    QString stockAlarmText() const { return read(stockAlarmKey(), stockAlarmKey()); }
    double cardBalanceAlarm() const;
    double overdueDaysAlarm() const;
    double stockAlarm() const;

    // A new shop starts with the thresholds the alarm window shows before a shop sets its own:
    // balance 10, 5 days, stock 3. Returns false (with a reason) when the file cannot be written.
    bool writeStartingAlarms(QString* error = nullptr);

    static QString cardBalanceAlarmKey() { return QStringLiteral("卡金额报警"); }
    static QString overdueDaysAlarmKey() { return QStringLiteral("超过天数"); }
    static QString stockAlarmKey() { return QStringLiteral("库存数"); }

private:
    bool onServer() const;

    QString m_path;
    RecordStore* m_shop = nullptr;
};


} // namespace tw
