#include "platform/ListModel.h"
#include "platform/ListView.h"

#include <QApplication>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace tw;

// The list model as the lists use it: rows on top in record order, record keys formatted only when
// a row is drawn or read, check boxes that belong to the row.
class TestListModel : public QObject
{
    Q_OBJECT

private:
    static QStringList texts(const ListModel& model, int column = 0)
    {
        QStringList out;
        for (int r = 0; r < model.count(); ++r)
            out << model.cell(r, column);
        return out;
    }

private Q_SLOTS:
    // Rows of every kind land on top, the newest first, whichever way they were put in.
    void rowsGoOnTopInRecordOrder()
    {
        ListModel model({QStringLiteral("a"), QStringLiteral("b")});
        model.insertAtTop({QStringLiteral("1")});
        model.insertBatchAtTop({ListRow{{QStringLiteral("2")}}, ListRow{{QStringLiteral("3")}}});
        model.insertAtTop({QStringLiteral("4")});
        QCOMPARE(texts(model), (QStringList{"4", "3", "2", "1"}));

        model.insertKeysAtTop({10, 11}, [](qint64 key) { return ListRow{{QStringLiteral("k%1").arg(key)}, 2}; });
        model.insertAtTop({QStringLiteral("5")});
        QCOMPARE(texts(model), (QStringList{"5", "k11", "k10", "4", "3", "2", "1"}));
        QCOMPARE(model.keyOf(1), qint64(11));
        QCOMPARE(model.keyOf(0), qint64(-1));
        QCOMPARE(model.row(2).icon, 2);
        QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("k11"));

        model.removeRowAt(1);
        QCOMPARE(texts(model), (QStringList{"5", "k10", "4", "3", "2", "1"}));
        model.setRows({ListRow{{QStringLiteral("x")}}, ListRow{{QStringLiteral("y")}}});
        QCOMPARE(texts(model), (QStringList{"x", "y"}));
        model.clear();
        QCOMPARE(model.count(), 0);
        QCOMPARE(model.cell(0, 0), QString());
        QCOMPARE(model.keyOf(0), qint64(-1));
    }

    // A keyed row keeps its check box and, once a cell is set, its texts, whatever the cache holds.
    void keyedRowsKeepChecksAndEdits()
    {
        ListModel model({QStringLiteral("a"), QStringLiteral("b")});
        model.setCheckable(true);
        std::vector<qint64> keys;
        for (qint64 k = 0; k < 10000; ++k)
            keys.push_back(k);
        model.insertKeysAtTop(keys, [](qint64 key) {
            return ListRow{{QString::number(key), QStringLiteral("b%1").arg(key)}};
        });
        model.setChecked(5, true);
        QVERIFY(model.setData(model.index(7, 0), Qt::Checked, Qt::CheckStateRole));
        model.setCell(5, 1, QStringLiteral("edited"));
        // read every row, more than the cache keeps, so that row 5 is formatted again if it can be
        for (int r = 0; r < model.count(); ++r)
            QCOMPARE(model.cell(r, 0), QString::number(9999 - r));
        QCOMPARE(model.cell(5, 1), QStringLiteral("edited"));
        QCOMPARE(model.cell(5, 0), QStringLiteral("9994"));
        QVERIFY(model.isChecked(5));
        QVERIFY(model.isChecked(7));
        QVERIFY(model.row(7).checked);
        QVERIFY(!model.isChecked(6));
        QCOMPARE(model.data(model.index(7, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    }

    // A list of a million keys formats only the rows on the screen, and again only those after a
    // scroll to the end.
    void onlyDrawnRowsAreFormatted()
    {
        ListView view(QStringLiteral("列表"), {QStringLiteral("a"), QStringLiteral("b")});
        view.resize(400, 300);
        int formatted = 0;
        std::vector<qint64> keys(1000000);
        for (size_t i = 0; i < keys.size(); ++i)
            keys[i] = qint64(i);
        view.listModel()->insertKeysAtTop(keys, [&formatted](qint64 key) {
            ++formatted;
            return ListRow{{QString::number(key), QStringLiteral("b")}};
        });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QApplication::processEvents();
        QVERIFY2(formatted > 0 && formatted < 500, qPrintable(QString::number(formatted)));
        formatted = 0;
        view.scrollToBottom();
        QApplication::processEvents();
        QVERIFY2(formatted < 500, qPrintable(QString::number(formatted)));
        QCOMPARE(view.listModel()->cell(view.listModel()->count() - 1, 0), QStringLiteral("0"));
    }

    // With a prefetcher, a list read from the top down is formatted a block at a time, each block's
    // keys told first: a few hints for a whole export, each key told once, nothing told that was
    // already formatted, and still only the rows on the screen when it is drawn.
    void rowsAreFormattedInBlocksWithAHint()
    {
        ListModel model({QStringLiteral("a")});
        std::vector<qint64> keys;
        for (qint64 k = 0; k < 1000; ++k)
            keys.push_back(k);
        std::vector<std::vector<qint64>> hints;
        QSet<qint64> formattedBeforeHint;
        QSet<qint64> told;
        model.insertKeysAtTop(
            keys,
            [&](qint64 key) {
                if (!told.contains(key))
                    formattedBeforeHint.insert(key);
                return ListRow{{QString::number(key)}};
            },
            [&](const std::vector<qint64>& block) {
                hints.push_back(block);
                for (qint64 key : block)
                    told.insert(key);
            });
        QCOMPARE(model.cell(500, 0), QStringLiteral("499")); // a row in the middle first
        for (int r = 0; r < model.count(); ++r)
            QCOMPARE(model.cell(r, 0), QString::number(999 - r));
        QVERIFY(formattedBeforeHint.isEmpty());
        QCOMPARE(told.size(), 1000);
        size_t total = 0;
        for (const auto& block : hints)
            total += block.size();
        QCOMPARE(total, size_t(1000)); // no key told twice
        QVERIFY2(hints.size() <= 12, qPrintable(QString::number(hints.size())));

        ListView view(QStringLiteral("列表"), {QStringLiteral("a")});
        view.resize(400, 300);
        std::vector<qint64> many(1000000);
        for (size_t i = 0; i < many.size(); ++i)
            many[i] = qint64(i);
        int formatted = 0;
        view.listModel()->insertKeysAtTop(
            many,
            [&formatted](qint64 key) {
                ++formatted;
                return ListRow{{QString::number(key)}};
            },
            [](const std::vector<qint64>&) {});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QApplication::processEvents();
        QVERIFY2(formatted > 0 && formatted < 500, qPrintable(QString::number(formatted)));
        view.listModel()->clear();
        view.listModel()->insertKeysAtTop({1, 2}, [](qint64 key) { return ListRow{{QString::number(key)}}; });
        QCOMPARE(view.listModel()->cell(0, 0), QStringLiteral("2")); // the old hint is gone with the list
    }

    // Rows formatted before the records behind them moved are formatted again, drawn or not: at
    // once when read, and on the screen when the model is told to look (its window active again);
    // a count that stays put keeps them, and a list without a count never looks.
    void changedRecordsAreFormattedAgain()
    {
        ListModel model({QStringLiteral("a")});
        quint64 changes = 0;
        QString suffix;
        model.insertKeysAtTop(
            {1, 2}, [&suffix](qint64 key) { return ListRow{{QString::number(key) + suffix}}; }, {},
            [&changes] { return changes; });
        QCOMPARE(texts(model), (QStringList{"2", "1"}));
        QSignalSpy redrawn(&model, &QAbstractItemModel::dataChanged);
        suffix = QStringLiteral("x");
        model.recheck();
        QCOMPARE(redrawn.size(), 0);
        QCOMPARE(texts(model), (QStringList{"2", "1"}));
        ++changes;
        model.recheck();
        QCOMPARE(redrawn.size(), 1);
        QCOMPARE(redrawn.at(0).at(0).value<QModelIndex>(), model.index(0, 0));
        QCOMPARE(redrawn.at(0).at(1).value<QModelIndex>(), model.index(1, 0));
        QCOMPARE(texts(model), (QStringList{"2x", "1x"}));
        suffix = QStringLiteral("y");
        ++changes;
        QCOMPARE(texts(model), (QStringList{"2y", "1y"})); // read before any recheck
        model.recheck();
        QCOMPARE(redrawn.size(), 1);

        model.clear();
        model.insertKeysAtTop({3}, [&suffix](qint64 key) { return ListRow{{QString::number(key) + suffix}}; });
        QCOMPARE(texts(model), QStringList{"3y"});
        ++changes;
        suffix = QStringLiteral("z");
        model.recheck();
        QCOMPARE(redrawn.size(), 1);
        QCOMPARE(texts(model), QStringList{"3y"});
        QCOMPARE(ListModel::goneRow().cells, QStringList{"已删除"});
    }
};

QTEST_MAIN(TestListModel)
#include "test_list_model.moc"
