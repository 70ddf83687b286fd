#pragma once

#include <cstdint>

// Codes and names of the faults that the crash report tells apart.
namespace CrashException {
enum Code : std::uint32_t {
    GuardPage = 0x80000001,
    DatatypeMisalignment = 0x80000002,
    Breakpoint = 0x80000003,
    SingleStep = 0x80000004,
    AccessViolation = 0xC0000005,
    InPageError = 0xC0000006,
    InvalidHandle = 0xC0000008,
    IllegalInstruction = 0xC000001D,
    NoncontinuableException = 0xC0000025,
    InvalidDisposition = 0xC0000026,
    ArrayBoundsExceeded = 0xC000008C,
    FloatDenormalOperand = 0xC000008D,
    FloatDivideByZero = 0xC000008E,
    FloatInexactResult = 0xC000008F,
    FloatInvalidOperation = 0xC0000090,
    FloatOverflow = 0xC0000091,
    FloatStackCheck = 0xC0000092,
    FloatUnderflow = 0xC0000093,
    IntegerDivideByZero = 0xC0000094,
    IntegerOverflow = 0xC0000095,
    PrivilegedInstruction = 0xC0000096,
    StackOverflow = 0xC00000FD,
};
}

// "Access violation", "Integer divide by zero", ...; "Unknown exception" for
// any other code.
const char* exceptionName(std::uint32_t code);

// The code of a fault signal. `signalCode` is the signal's si_code,
// `faultAddress` the address it reports and `stackPointer` the faulting
// thread's stack pointer (an access just around it means the stack ran out).
// Signals without an equivalent give their own number.
std::uint32_t exceptionCode(int signal, int signalCode, std::uintptr_t faultAddress, std::uintptr_t stackPointer);

// The report's name of a fault signal with its code: the code's name, but
// "Segmentation fault" for a plain invalid access, and the signal's own name
// ("Aborted", "Bus error", ...) where no code fits.
const char* faultName(int signal, std::uint32_t code);
// "SIGSEGV", "SIGFPE", ...; "signal" for one the crash handler does not take.
const char* signalName(int signal);
