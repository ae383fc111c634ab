/*
 * Records where an exception was thrown, using a per-thread chain of traps that each name a source
 * file and line. A process-wide table maps registered file names to small numbers; registrars add
 * names, and the same name shares one number. Each trap looks up its file's number when built and
 * links to the previous innermost trap on its thread, restoring it when destroyed, so traps on a
 * thread must end in reverse order of creation. Every Exception constructor copies the innermost
 * trap's number, line and name.
 */
#include "System/Exception.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Halden::Qm::System {

namespace {

// Registered source-file names; a file's number is its index + 1. A slot whose
// registrar has gone is left empty so that later numbers keep their meaning.
struct FileNameTable {
    std::mutex lock;
    std::vector<std::u16string> names;
};

// A function-local static is built on first use, so registrars in static objects of any file can
// reach it.
FileNameTable& fileNames() {
    static FileNameTable table;
    return table;
}

// Under the table's lock.
std::int32_t findFileNoLocked(const FileNameTable& table, std::u16string_view name) {
    for (std::size_t i = 0; i < table.names.size(); ++i) {
        if (table.names[i] == name) {
            return static_cast<std::int32_t>(i + 1);
        }
    }
    // 0 means the name is not registered.
    return 0;
}

std::int32_t findFileNo(std::u16string_view name) {
    FileNameTable& table = fileNames();
    std::lock_guard guard(table.lock);
    return findFileNoLocked(table, name);
}

// Looks up and appends under one lock: two threads registering the same name
// at once get one slot.
std::int32_t registerFileName(std::u16string name) {
    FileNameTable& table = fileNames();
    std::lock_guard guard(table.lock);
    if (const std::int32_t fileNo = findFileNoLocked(table, name); fileNo != 0) {
        return fileNo;
    }
    table.names.push_back(std::move(name));
    return static_cast<std::int32_t>(table.names.size());
}

// The innermost trap alive on this thread.
thread_local const Exception::_ExceptionTrap* t_innermostTrap = nullptr;

const char16_t* orEmpty(const char16_t* text) noexcept { return text != nullptr ? text : u""; }

} // namespace

Exception::_ExceptionTrap::_FileNameRegistrar::_FileNameRegistrar(const char16_t* fileName) {
    // A null name registers as the empty name.
    m_fileNo = registerFileName(std::u16string(orEmpty(fileName)));
}

Exception::_ExceptionTrap::_FileNameRegistrar::~_FileNameRegistrar() {
    FileNameTable& table = fileNames();
    std::lock_guard guard(table.lock);
    if (m_fileNo > 0 && static_cast<std::size_t>(m_fileNo) <= table.names.size()) {
        table.names[static_cast<std::size_t>(m_fileNo - 1)].clear();
    }
}

Exception::_ExceptionTrap::_ExceptionTrap(const char16_t* fileName, std::int32_t line) noexcept
    : m_fileName(orEmpty(fileName)), m_fileNo(0), m_line(line), m_outer(t_innermostTrap) {
    try {
        // Only looks the name up. An unregistered file gives number 0, but the name and line are
        // still kept.
        m_fileNo = findFileNo(m_fileName);
    } catch (...) {
        m_fileNo = 0; // a lock failure only costs the file number
    }
    // The trap's address is published, so the trap must stay in place while it is innermost.
    t_innermostTrap = this;
}

Exception::_ExceptionTrap::~_ExceptionTrap() { t_innermostTrap = m_outer; }

Exception::Exception() { takeThrowPosition(); }

Exception::Exception(std::int32_t code, std::int32_t context) : m_code(code), m_context(context) {
    takeThrowPosition();
}

Exception::Exception(const String& message, std::int32_t code, std::int32_t context)
    : m_message(message), m_code(code), m_context(context) {
    takeThrowPosition();
}

Exception::~Exception() = default;

void Exception::takeThrowPosition() noexcept {
    // Without a live trap, the throw position keeps its initial values.
    if (const _ExceptionTrap* trap = t_innermostTrap) {
        m_throwFileNo = trap->GetFileNo();
        m_throwLine = trap->GetLine();
        try {
            m_throwFile = String(trap->GetFileName());
        } catch (...) {
            // Out of memory: the number and line still tell the position.
        }
    }
}

String Exception::GetMessageW() const { return m_message; }
String Exception::GetSource() const { return m_source; }
void Exception::SetSource(const String& source) { m_source = source; }
// No inner exception is kept, so the base is always the exception itself.
const Exception& Exception::GetBaseException() const { return *this; }
std::int32_t Exception::GetCode() const { return m_code; }
void Exception::SetCode(std::int32_t code) { m_code = code; }
std::int32_t Exception::GetContext() const { return m_context; }
void Exception::SetContext(std::int32_t context) { m_context = context; }
std::int32_t Exception::GetThrowLine() const { return m_throwLine; }
std::int32_t Exception::GetThrowFileNo() const { return m_throwFileNo; }

String Exception::GetThrowInfo() const {
    if (m_throwFile.GetLength() == 0 && m_throwLine == 0) {
        return String();
    }
    // Built in UTF-8 so that std::to_string can supply the line digits.
    return String::FromUtf8(m_throwFile.ToUtf8() + "(" + std::to_string(m_throwLine) + ")");
}

String Exception::GetRegisteredFileName(std::int32_t fileNo) {
    FileNameTable& table = fileNames();
    std::lock_guard guard(table.lock);
    // Number 0, a negative number or one past the table gives empty text, as does a slot whose
    // registrar has gone.
    if (fileNo <= 0 || static_cast<std::size_t>(fileNo) > table.names.size()) {
        return String();
    }
    return String(std::u16string_view(table.names[static_cast<std::size_t>(fileNo - 1)]));
}

SystemException::~SystemException() = default;
ArgumentException::~ArgumentException() = default;
UnauthorizedAccessException::~UnauthorizedAccessException() = default;
ObjectDisposedException::~ObjectDisposedException() = default;
FormatException::~FormatException() = default;
IO::IOException::~IOException() = default;
IO::FileNotFoundException::~FileNotFoundException() = default;
Security::SecurityException::~SecurityException() = default;

} // namespace Halden::Qm::System
