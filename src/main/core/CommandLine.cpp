/*
 * Parses the program's arguments into a CommandLine and builds the usage text. parseCommandLine
 * makes one pass over the arguments, storing option values through takeValue and setting flags,
 * and returns an error at the first unknown option or stray argument. A fixed chain of checks then
 * picks a single action or an error; help and version come before every conflict check. Options
 * that take a value accept both --name=value and --name value. usageText splices the data folder
 * text from systemDataFolderText into its fixed text.
 */
#include "main/core/CommandLine.h"

#include "store/SystemFiles.h"

namespace tw {

namespace {

// "--data=DIR" or "--data DIR"; false with an error when the value is missing.
bool takeValue(const QStringList& args, int& i, const QString& name, QString* value, QString* error)
{
    // With the equals form the value is the rest of the argument. Otherwise the next argument is
    // taken whatever it is, and i is advanced so the caller's loop does not read it again.
    const QString& arg = args.at(i);
    const QString withEquals = name + QLatin1Char('=');
    if (arg.startsWith(withEquals)) {
        *value = arg.mid(withEquals.size());
    } else if (i + 1 < args.size()) {
        *value = args.at(++i);
    } else {
        *error = QStringLiteral("选项 %1 缺少取值").arg(name);
        return false;
    }
    // An empty value fails in both forms, for example '--data=' or a following empty argument.
    if (value->isEmpty()) {
        *error = QStringLiteral("选项 %1 缺少取值").arg(name);
        return false;
    }
    return true;
}

bool isOption(const QString& arg, const QString& name)
{
    // Matches only the bare name or the name followed by '=', so '--import-books' never matches
    // '--import' and '--database' never matches '--data'.
    return arg == name || arg.startsWith(name + QLatin1Char('='));
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine cl;
    bool init = false;
    bool generate = false;
    bool help = false;
    bool version = false;
    bool report = false;
    bool overdue = false;
    bool labels = false;
    QString importDir;
    QString exportDir;
    // fail stores the error in cl and returns a copy of it, so each 'return fail(...)' ends
    // parsing with Action::Error and whatever was parsed so far.
    auto fail = [&cl](const QString& error) {
        cl.action = CommandLine::Action::Error;
        cl.error = error;
        return cl;
    };
    // Options may come in any order. A repeated value option overwrites the earlier value, while
    // repeated --labels keys keep accumulating.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        QString error;
        if (isOption(arg, QStringLiteral("--data"))) {
            if (!takeValue(arguments, i, QStringLiteral("--data"), &cl.dataDir, &error))
                return fail(error);
        } else if (isOption(arg, QStringLiteral("--generate"))) {
            if (!takeValue(arguments, i, QStringLiteral("--generate"), &cl.generateSize, &error))
                return fail(error);
            generate = true;
        } else if (isOption(arg, QStringLiteral("--server"))) {
            if (!takeValue(arguments, i, QStringLiteral("--server"), &cl.server, &error))
                return fail(error);
        } else if (isOption(arg, QStringLiteral("--import"))) {
            // '--import-books' does not enter this branch even though it is tested later, because
            // isOption needs the exact name or the name followed by '='.
            if (!takeValue(arguments, i, QStringLiteral("--import"), &importDir, &error))
                return fail(error);
        } else if (isOption(arg, QStringLiteral("--export"))) {
            if (!takeValue(arguments, i, QStringLiteral("--export"), &exportDir, &error))
                return fail(error);
        } else if (isOption(arg, QStringLiteral("--report"))) {
            if (!takeValue(arguments, i, QStringLiteral("--report"), &cl.reportFrom, &error))
                return fail(error);
            // The last day is optional: the next argument, when it is no option.
            if (i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1Char('-')))
                cl.reportTo = arguments.at(++i);
            // For example, '--report 2014-10-09 2014-10-12 --pdf r.pdf' sets both days, while
            // '--report 2014-10-09 --pdf r.pdf' leaves reportTo empty.
            report = true;
        } else if (isOption(arg, QStringLiteral("--labels"))) {
            if (!takeValue(arguments, i, QStringLiteral("--labels"), &cl.labelsKind, &error))
                return fail(error);
            // The kind must be exactly 'books' or 'members' in lowercase; any other value fails at
            // once, before any keys are read.
            if (cl.labelsKind != QStringLiteral("books") && cl.labelsKind != QStringLiteral("members"))
                return fail(QStringLiteral("--labels 的取值应为 books 或 members：%1").arg(cl.labelsKind));
            // The barcodes or ID numbers: the arguments that follow, up to the next option.
            while (i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1Char('-')))
                cl.labelKeys << arguments.at(++i);
            labels = true;
        } else if (isOption(arg, QStringLiteral("--pdf"))) {
            if (!takeValue(arguments, i, QStringLiteral("--pdf"), &cl.reportPdf, &error))
                return fail(error);
        } else if (isOption(arg, QStringLiteral("--xlsx"))) {
            if (!takeValue(arguments, i, QStringLiteral("--xlsx"), &cl.overdueXlsx, &error))
                return fail(error);
        } else if (arg == QStringLiteral("--overdue")) {
            overdue = true;
        } else if (isOption(arg, QStringLiteral("--stocktake"))) {
            if (!takeValue(arguments, i, QStringLiteral("--stocktake"), &cl.stockTakeFile, &error))
                return fail(error);
        } else if (isOption(arg, QStringLiteral("--import-books"))) {
            if (!takeValue(arguments, i, QStringLiteral("--import-books"), &cl.booksFile, &error))
                return fail(error);
        } else if (arg == QStringLiteral("--apply")) {
            cl.apply = true;
        } else if (arg == QStringLiteral("--all")) {
            cl.applyAll = true;
        } else if (arg == QStringLiteral("--init")) {
            init = true;
        } else if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h")) {
            help = true;
        } else if (arg == QStringLiteral("--version") || arg == QStringLiteral("-v")) {
            version = true;
        } else if (arg.startsWith(QLatin1Char('-'))) {
            return fail(QStringLiteral("未知的选项：%1").arg(arg));
        } else {
            return fail(QStringLiteral("多余的参数：%1").arg(arg));
        }
    }
    // transfers counts how many of --import and --export were given, and stockCommands how many of
    // --stocktake and --import-books; a count of 2 means both of a pair.
    const int transfers = int(!importDir.isEmpty()) + int(!exportDir.isEmpty());
    const int stockCommands = int(!cl.stockTakeFile.isEmpty()) + int(!cl.booksFile.isEmpty());
    // Each test may rely on all earlier ones having passed, so '--help --apply' gives help, not an
    // error. --overdue needs exactly one output: with both --pdf and --xlsx or neither, the two
    // isEmpty() results are equal and it fails. --pdf reaches its own error only when no report,
    // overdue or labels branch took it. Import and export fail with --init or --generate before
    // --init and --generate are checked against each other.
    if (help)
        cl.action = CommandLine::Action::Help;
    else if (version)
        cl.action = CommandLine::Action::Version;
    else if (cl.apply && cl.stockTakeFile.isEmpty())
        return fail(QStringLiteral("--apply 只能与 --stocktake 一起使用"));
    else if (cl.applyAll && !cl.apply)
        return fail(QStringLiteral("--all 只能与 --stocktake 和 --apply 一起使用"));
    else if (stockCommands && (stockCommands > 1 || transfers || init || generate || report || overdue || labels))
        return fail(QStringLiteral("--stocktake 和 --import-books 不能与其他命令同时使用"));
    else if (!cl.stockTakeFile.isEmpty())
        cl.action = CommandLine::Action::StockTake;
    else if (!cl.booksFile.isEmpty())
        cl.action = CommandLine::Action::ImportBooks;
    else if (overdue && (report || labels || transfers || init || generate))
        return fail(QStringLiteral("--overdue 不能与 --report、--labels、--import、--export、--init 或 --generate 同时使用"));
    else if (overdue && cl.reportPdf.isEmpty() == cl.overdueXlsx.isEmpty())
        return fail(QStringLiteral("--overdue 需要用 --pdf 或 --xlsx 指定一个输出文件"));
    else if (overdue)
        cl.action = CommandLine::Action::Overdue;
    else if (!cl.overdueXlsx.isEmpty())
        return fail(QStringLiteral("--xlsx 只能与 --overdue 一起使用"));
    else if (labels && (report || transfers || init || generate))
        return fail(QStringLiteral("--labels 不能与 --report、--import、--export、--init 或 --generate 同时使用"));
    else if (labels && cl.reportPdf.isEmpty())
        return fail(QStringLiteral("--labels 需要用 --pdf 指定 PDF 文件"));
    else if (labels)
        cl.action = CommandLine::Action::Labels;
    else if (report && (transfers || init || generate))
        return fail(QStringLiteral("--report 不能与 --import、--export、--init 或 --generate 同时使用"));
    else if (report && cl.reportPdf.isEmpty())
        return fail(QStringLiteral("--report 需要用 --pdf 指定报表文件"));
    else if (!report && !cl.reportPdf.isEmpty())
        return fail(QStringLiteral("--pdf 只能与 --report、--overdue 或 --labels 一起使用"));
    else if (report)
        cl.action = CommandLine::Action::Report;
    else if (transfers > 1 || (transfers && (init || generate)))
        return fail(QStringLiteral("--import、--export、--init 和 --generate 只能用其中一个"));
    else if (!importDir.isEmpty()) {
        // At most one of the two folders can be set here, since 'transfers > 1' failed above;
        // transferDir takes it.
        cl.action = CommandLine::Action::Import;
        cl.transferDir = importDir;
    } else if (!exportDir.isEmpty()) {
        cl.action = CommandLine::Action::Export;
        cl.transferDir = exportDir;
    } else if (generate && !cl.server.isEmpty())
        return fail(QStringLiteral("--generate 只能在数据文件夹中生成，之后可用 --import 复制到数据库服务器"));
    else if (init && generate)
        return fail(QStringLiteral("--init 和 --generate 不能同时使用"));
    else if (init)
        cl.action = CommandLine::Action::Init;
    else if (generate)
        cl.action = CommandLine::Action::Generate;
    // With no command option and no error, the action stays at its default, Run.
    return cl;
}

QString usageText()
{
    // The data folder text comes from systemDataFolderText and is joined between the two literal
    // parts of the help text.
    return QStringLiteral(
        "用法：tarnwick [--server 连接串] [--data 文件夹]\n"
        "      tarnwick --init [--server 连接串] [--data 文件夹]\n"
        "      tarnwick --import 店的文件夹 --server 连接串\n"
        "      tarnwick --export 文件夹 --server 连接串\n"
        "      tarnwick --generate 规模 [--data 文件夹]\n"
        "      tarnwick --report 开始日期 [结束日期] --pdf 文件 [--server 连接串] [--data 文件夹]\n"
        "      tarnwick --overdue --pdf 文件|--xlsx 文件 [--server 连接串] [--data 文件夹]\n"
        "      tarnwick --labels books|members [条码或证件号码...] --pdf 文件 [--server 连接串] [--data 文件夹]\n"
        "      tarnwick --stocktake 文件 [--apply [--all]] [--server 连接串] [--data 文件夹]\n"
        "      tarnwick --import-books 文件 [--server 连接串] [--data 文件夹]\n"
        "\n"
        "租书与售书的前台程序。\n"
        "\n"
        "选项：\n"
        "  --data 文件夹      数据文件夹（默认为 ") +
           systemDataFolderText() +
           QStringLiteral("）；\n"
        "                     店在数据库服务器上时，只放这台收银机自己的文件\n"
        "  --server 连接串    店的数据在 PostgreSQL 数据库服务器上：libpq 的连接串\n"
        "                     （如 \"host=店里的服务器 dbname=tarnwick user=前台\"）或 postgresql:// 地址；\n"
        "                     多台收银机可同时用同一个店。没有此选项时取环境变量 TARNWICK_SERVER\n"
        "  --init             建立初始数据（全部数据表和老板）：在数据文件夹中，或在 --server\n"
        "                     所指的空数据库中；老板的初始密码从标准输入的第一行读取\n"
        "  --import 文件夹    把一个店的文件夹（全部数据表和报警设置）一次复制到 --server 所指的\n"
        "                     空数据库中\n"
        "  --export 文件夹    把 --server 上的店写成一个数据文件夹（.bbr 文件和 set.ini）\n"
        "  --generate 规模    在空的数据文件夹中生成一个完整的示例店：demo，或 1 到 1000000 的记录数；\n"
        "                     老板的密码从标准输入的第一行读取\n"
        "  --report 开始日期 [结束日期]\n"
        "                     日结报表：把这几天（含首尾两天，日期写作 2014-10-09；只给一天即当天）的\n"
        "                     收入、销售、租借和会员卡余额写成一页 PDF 后退出，不需要显示器\n"
        "  --overdue          逾期催还表：把逾期未还的图书（会员、电话、书名、条形码、出借日、逾期天数、\n"
        "                     应收租金和电话通知，逾期最久的在前）写成 PDF 或 Excel 文件后退出，不需要显示器\n"
        "  --xlsx 文件        --overdue 写入的 Excel 文件\n"
        "  --labels books [条码...]\n"
        "                     图书标签：把这些条码的图书（不给条码即全部有条码的图书）各一张标签写成\n"
        "                     A4 每页 3×8 张（70×37 毫米）的 PDF 后退出；条码为有效的 EAN-13 时印 EAN-13，\n"
        "                     否则印 CODE128\n"
        "  --labels members [证件号码...]\n"
        "                     会员卡：把这些会员（不给即全部会员）的卡（85.6×54 毫米，姓名、卡类型、到期日、\n"
        "                     证件号码的 CODE128 和二维码）写成 A4 每页 2×5 张的 PDF 后退出；\n"
        "                     没有的条码或证件号码：退出码 1，并说出是哪一个\n"
        "  --pdf 文件         --report、--overdue 或 --labels 写入的 PDF 文件\n"
        "  --stocktake 文件   盘点：把盘点机的文件（每行一个条形码，可在逗号后写数量）与库存比较，\n"
        "                     把有差异的图书和未知条形码按制表符分隔打印出来，不做任何改动\n"
        "  --apply            与 --stocktake 一起：把文件里盘点到的、有差异的图书的库存改为盘点数，\n"
        "                     每本记入操作日志；文件里没有的图书不变；未知条形码从不写入\n"
        "  --all              与 --apply 一起（整店都已盘点）：把文件里没有的图书的库存也设为0，\n"
        "                     并说出是多少种\n"
        "  --import-books 文件\n"
        "                     导入进货单（.xlsx 或 .csv，UTF-8 或 GBK）：新书入库，已有的书加库存；\n"
        "                     有任何一行有问题时逐行列出问题，什么也不写入，退出码为 1\n"
        "  -h, --help         显示本说明\n"
        "  -v, --version      显示版本\n");
}

} // namespace tw
