#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

namespace tw {

// How big a generated shop is.
struct ShopSize
{
    int cardTypes = 4;
    int books = 50;
    int members = 20;
    int rentals = 60;
    int sales = 30;
    int days = 60; // how far back the shop's history reaches
    bool demo = true;
};

// "demo", or a number of records: up to 100,000 members and books, and that many rentals and sales
// (at most 1,000,000). False for anything else.
bool parseShopSize(const QString& text, ShopSize* size);

// Creates a complete, consistent shop in an empty or missing folder, with a fixed random seed:
// card types, book types, shelves, goods, books, members, rentals (returned and open, some of them
// overdue), returns with rent and damage, sales, top-ups and renewals, all ending at `now`. Records
// are built by the same functions the windows use. Refuses a folder that already holds tables.
// Returns an error text, empty on success.
QString generateShop(const QString& dataDir, const QString& bossPassword, const ShopSize& size,
                     const QDateTime& now, const std::function<void(const QString&)>& progress = {});

} // namespace tw
