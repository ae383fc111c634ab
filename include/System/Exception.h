#pragma once

#include <cstdint>

#include "System/Export.h"
#include "System/String.h"

namespace Halden::Qm::System {

// Base of every failure the libraries throw. Thrown by value, caught by reference.
//
// Throw position: a thrower first constructs an _ExceptionTrap on the stack from
// its source file's name and the line, then constructs and throws the exception;
// the exception takes the position from the innermost live trap of the thread.
// Source files announce their names once through a _FileNameRegistrar; a file's
// number is its rank of registration (1, 2, ...), 0 for a name never registered.
// Exceptions made without a live trap carry file number 0 and line 0. Copies
// carry the position of the original.
class HALDEN_QM_EXPORT Exception {
public:
    class HALDEN_QM_EXPORT _ExceptionTrap {
    public:
        class HALDEN_QM_EXPORT _FileNameRegistrar {
        public:
            explicit _FileNameRegistrar(const char16_t* fileName);
            ~_FileNameRegistrar();
            _FileNameRegistrar(const _FileNameRegistrar&) = delete;
            _FileNameRegistrar& operator=(const _FileNameRegistrar&) = delete;

        private:
            std::int32_t m_fileNo;
        };

        _ExceptionTrap(const char16_t* fileName, std::int32_t line) noexcept;
        ~_ExceptionTrap();
        _ExceptionTrap(const _ExceptionTrap&) = delete;
        _ExceptionTrap& operator=(const _ExceptionTrap&) = delete;

        std::int32_t GetFileNo() const noexcept { return m_fileNo; }
        std::int32_t GetLine() const noexcept { return m_line; }
        const char16_t* GetFileName() const noexcept { return m_fileName; }

    private:
        const char16_t* m_fileName;
        std::int32_t m_fileNo;
        std::int32_t m_line;
        const _ExceptionTrap* m_outer;
    };

    Exception();
    Exception(std::int32_t code, std::int32_t context);
    Exception(const String& message, std::int32_t code, std::int32_t context);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    virtual ~Exception();

    virtual String GetMessageW() const;
    virtual String GetSource() const;
    virtual void SetSource(const String& source);
    virtual const Exception& GetBaseException() const;
    virtual std::int32_t GetCode() const;
    virtual void SetCode(std::int32_t code);
    virtual std::int32_t GetContext() const;
    virtual void SetContext(std::int32_t context);
    // "<file name>(<line>)" of the throw, or the empty text when no trap was live.
    virtual String GetThrowInfo() const;
    virtual std::int32_t GetThrowLine() const;
    virtual std::int32_t GetThrowFileNo() const;

    // The name registered under a file number, or the empty text.
    static String GetRegisteredFileName(std::int32_t fileNo);

private:
    void takeThrowPosition() noexcept;

    String m_message;
    String m_source;
    String m_throwFile;
    std::int32_t m_code = 0;
    std::int32_t m_context = 0;
    std::int32_t m_throwFileNo = 0;
    std::int32_t m_throwLine = 0;
};

#define HALDEN_QM_DECLARE_EXCEPTION(Name, Base)                                                              \
    class HALDEN_QM_EXPORT Name : public Base {                                                              \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        Name() = default;                                                                                    \
        Name(const Name&) = default;                                                                         \
        Name& operator=(const Name&) = default;                                                              \
        ~Name() override;                                                                                    \
    }

HALDEN_QM_DECLARE_EXCEPTION(SystemException, Exception);
HALDEN_QM_DECLARE_EXCEPTION(ArgumentException, SystemException);
HALDEN_QM_DECLARE_EXCEPTION(UnauthorizedAccessException, SystemException);
HALDEN_QM_DECLARE_EXCEPTION(ObjectDisposedException, SystemException);
HALDEN_QM_DECLARE_EXCEPTION(FormatException, SystemException);

namespace IO {
HALDEN_QM_DECLARE_EXCEPTION(IOException, SystemException);
HALDEN_QM_DECLARE_EXCEPTION(FileNotFoundException, IOException);
} // namespace IO

namespace Security {
HALDEN_QM_DECLARE_EXCEPTION(SecurityException, SystemException);
} // namespace Security

} // namespace Halden::Qm::System
