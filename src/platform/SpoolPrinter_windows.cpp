// A printer installed in Windows: the bytes go into its print queue as they are (the RAW datatype),
// past the driver, as one job of one page.
//
// Nothing of the printer's paper sensor comes back this way. What the queue says of the printer
// (offline, paused, out of paper, as far as its driver tells the queue) is asked before the job;
// after it, the queue taking the whole job counts as printed: the printer prints it as soon as it
// can, and a job the queue refused counts as not printed. The calls are to the local print service
// and come back at once, so the send's time limits are not needed here.

#include "platform/PrinterLine.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winspool.h>

#include <string>
#include <vector>

namespace tw {

namespace ReceiptDevice {

namespace {

// A reason, and whether the printer is out of reach (rather than: it is there and refuses).
struct Reason
{
    QString why;
    bool noResponse = false;
};

Reason spoolErrorText(DWORD error, const QString& name)
{
    switch (error) {
    case ERROR_INVALID_PRINTER_NAME:
    case ERROR_PRINTER_NOT_FOUND:
        return {QStringLiteral("没有名为 %1 的打印机").arg(name), false};
    case ERROR_PRINTER_DELETED:
        return {QStringLiteral("打印机 %1 已被删除").arg(name), false};
    case ERROR_ACCESS_DENIED:
        return {QStringLiteral("没有使用这台打印机的权限"), false};
    case ERROR_INVALID_DATATYPE:
        return {
            QStringLiteral("这台打印机的驱动不接受原始数据，请换用打印机厂家的 ESC/POS 驱动或通用文本驱动"),
            false};
    case RPC_S_SERVER_UNAVAILABLE:
    case ERROR_SERVICE_NOT_ACTIVE:
        return {QStringLiteral("Windows 的打印服务（后台处理程序）没有运行"), true};
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NETNAME_DELETED:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
        return {QStringLiteral("连不上共享这台打印机的电脑"), true};
    case ERROR_NOT_READY:
        return {QStringLiteral("打印机没有就绪"), true};
    case ERROR_OUT_OF_PAPER:
        return {QStringLiteral("打印机缺纸"), false};
    case ERROR_PRINT_CANCELLED:
        return {QStringLiteral("打印任务被取消"), false};
    case ERROR_DISK_FULL:
        return {QStringLiteral("磁盘已满，打印队列存不下这份数据"), false};
    default:
        return {deviceErrorText(int(error)), true};
    }
}

// What the queue says of the printer, when it says something that stands in a job's way: out of
// reach (a job would wait in the queue, and print or open the drawer long after the counter gave up
// on it), or there but in trouble.
std::optional<Reason> queueTrouble(HANDLE printer)
{
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed == 0)
        return std::nullopt;
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed))
        return std::nullopt;
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    const DWORD status = info->Status;
    if ((info->Attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE) != 0 || (status & PRINTER_STATUS_OFFLINE) != 0)
        return Reason{QStringLiteral("打印机处于脱机状态"), true};
    if ((status & PRINTER_STATUS_PAUSED) != 0)
        return Reason{QStringLiteral("打印机已暂停"), true};
    if ((status & (PRINTER_STATUS_NOT_AVAILABLE | PRINTER_STATUS_SERVER_UNKNOWN |
                   PRINTER_STATUS_PENDING_DELETION)) != 0)
        return Reason{QStringLiteral("打印机不可用"), true};
    if ((status & PRINTER_STATUS_PAPER_OUT) != 0)
        return Reason{QStringLiteral("打印机缺纸"), false};
    if ((status & PRINTER_STATUS_PAPER_JAM) != 0)
        return Reason{QStringLiteral("打印机卡纸"), false};
    if ((status & PRINTER_STATUS_PAPER_PROBLEM) != 0)
        return Reason{QStringLiteral("打印机纸张有问题"), false};
    if ((status & PRINTER_STATUS_DOOR_OPEN) != 0)
        return Reason{QStringLiteral("打印机的盖子开着"), false};
    if ((status & (PRINTER_STATUS_USER_INTERVENTION | PRINTER_STATUS_ERROR)) != 0)
        return Reason{QStringLiteral("打印机出错，需要有人处理"), false};
    return std::nullopt;
}

// The printer opened, closed with this.
class PrinterHandle
{
public:
    explicit PrinterHandle(const QString& name)
    {
        std::wstring wide = name.toStdWString();
        if (!OpenPrinterW(wide.data(), &m_handle, nullptr)) {
            m_error = GetLastError();
            m_handle = nullptr;
        }
    }
    ~PrinterHandle()
    {
        if (m_handle)
            ClosePrinter(m_handle);
    }
    PrinterHandle(const PrinterHandle&) = delete;
    PrinterHandle& operator=(const PrinterHandle&) = delete;
    HANDLE handle() const { return m_handle; }
    DWORD error() const { return m_error; }

private:
    HANDLE m_handle = nullptr;
    DWORD m_error = ERROR_SUCCESS;
};

// The job: a document of one page holding `bytes`; the Win32 error when a step failed (the job then
// taken out of the queue again), ERROR_SUCCESS when the queue has it all.
DWORD spoolJob(HANDLE printer, const QByteArray& bytes)
{
    std::wstring document = QStringLiteral("小票").toStdWString();
    std::wstring datatype = L"RAW";
    DOC_INFO_1W info = {};
    info.pDocName = document.data();
    info.pOutputFile = nullptr;
    info.pDatatype = datatype.data();
    if (StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info)) == 0)
        return GetLastError();
    auto abandon = [printer] {
        const DWORD error = GetLastError();
        AbortPrinter(printer);
        return error != ERROR_SUCCESS ? error : DWORD(ERROR_GEN_FAILURE);
    };
    if (!StartPagePrinter(printer))
        return abandon();
    QByteArray job = bytes; // WritePrinter takes a pointer to bytes it may change
    qsizetype done = 0;
    while (done < job.size()) {
        DWORD written = 0;
        if (!WritePrinter(printer, job.data() + done, DWORD(job.size() - done), &written) || written == 0)
            return abandon();
        done += qsizetype(written);
    }
    if (!EndPagePrinter(printer))
        return abandon();
    if (!EndDocPrinter(printer))
        return abandon();
    return ERROR_SUCCESS;
}

} // namespace

Outcome sendSpooled(const PrinterAddress& address, const QByteArray& bytes, bool checkPaper)
{
    auto failed = [&address](const Reason& reason) -> Outcome {
        return {QStringLiteral("无法打印到 Windows 打印机 ") + address.name + QStringLiteral("（") +
                    reason.why + QStringLiteral("）"),
                reason.noResponse};
    };
    const PrinterHandle printer(address.name);
    if (!printer.handle()) {
        const Reason reason = spoolErrorText(printer.error(), address.name);
        // "没有名为 X 的打印机" says it all.
        if (printer.error() == ERROR_INVALID_PRINTER_NAME || printer.error() == ERROR_PRINTER_NOT_FOUND)
            return {reason.why, reason.noResponse};
        return failed(reason);
    }
    // Out of reach, nothing is queued; in trouble, the drawer's pulse still goes (checkPaper off), as
    // to a printer that answers out of paper after the bytes.
    const std::optional<Reason> trouble = queueTrouble(printer.handle());
    if (trouble && (checkPaper || trouble->noResponse))
        return failed(*trouble);
    if (const DWORD error = spoolJob(printer.handle(), bytes); error != ERROR_SUCCESS)
        return failed(spoolErrorText(error, address.name));
    if (trouble)
        return {QStringLiteral("Windows 打印机 ") + address.name + QStringLiteral(" 收下了数据，但") +
                    trouble->why + QStringLiteral("，可能没有打全"),
                false};
    return {};
}

bool spoolerReady(const PrinterAddress& address)
{
    const PrinterHandle printer(address.name);
    if (!printer.handle())
        return false;
    const std::optional<Reason> trouble = queueTrouble(printer.handle());
    return !trouble || !trouble->noResponse;
}

} // namespace ReceiptDevice

} // namespace tw
