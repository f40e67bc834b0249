#pragma once

#include <QString>
#include <QStringList>

namespace tw {

// What the command line asks the program to do.
struct CommandLine
{
    enum class Action { Run, Init, Generate, Import, Export, Report, Overdue, Labels, StockTake, ImportBooks, Help, Version, Error };
    Action action = Action::Run;
    QString dataDir;      // empty: the user's data location
    QString server;       // --server: the database server's connection string; empty: the folder's files
    QString transferDir;  // the shop folder of Action::Import and Action::Export
    QString generateSize; // "demo" or a number, for Action::Generate
    QString reportFrom;   // Action::Report: the first and the last day as typed (empty: the first)
    QString reportTo;
    QString reportPdf;    // the PDF file Action::Report, Action::Overdue and Action::Labels write
    QString overdueXlsx;  // the workbook Action::Overdue writes instead of a PDF
    QString labelsKind;   // Action::Labels: "books" or "members"
    QStringList labelKeys; // Action::Labels: the barcodes or ID numbers; empty: every one
    QString stockTakeFile; // Action::StockTake: a batch scanner's file
    bool apply = false;    // --apply: the stock-take sets the stock of the titles counted
    bool applyAll = false; // --all with --apply: the whole shop was counted, the others go to 0
    QString booksFile;     // Action::ImportBooks: a supplier's list (.xlsx or .csv)
    QString error;        // for Action::Error: what was wrong, in Chinese
};

// Reads the arguments after the program's name. Anything it does not know is an error: a
// mistyped option must not start the program on the default folder.
CommandLine parseCommandLine(const QStringList& arguments);

// The usage text that --help prints and that follows every command-line error.
QString usageText();

// Exit code of a command-line error.
constexpr int usageExitCode = 2;

} // namespace tw
