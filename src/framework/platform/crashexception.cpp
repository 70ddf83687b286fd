/*
 * Turns a POSIX fault signal into a code and readable names for the crash report. exceptionCode()
 * picks the code from the signal, its si_code and the distance between the fault and the stack
 * pointer. Where nothing fits it returns the signal number itself, and faultName() relies on that
 * to tell a real code from a bare signal. The names are string literals, so a signal handler can
 * use them without allocating.
 */
#include "crashexception.h"

#include <csignal>

using namespace CrashException;

const char* exceptionName(std::uint32_t code)
{
    switch(code) {
    case GuardPage: return "Guard page";
    case DatatypeMisalignment: return "Datatype misalignment";
    case Breakpoint: return "Breakpoint";
    case SingleStep: return "Single step";
    case AccessViolation: return "Access violation";
    case InPageError: return "In page error";
    case InvalidHandle: return "Invalid handle";
    case IllegalInstruction: return "Illegal instruction";
    case NoncontinuableException: return "Noncontinuable exception";
    case InvalidDisposition: return "Invalid disposition";
    case ArrayBoundsExceeded: return "Array bounds exceeded";
    case FloatDenormalOperand: return "Float denormal operand";
    case FloatDivideByZero: return "Float divide by zero";
    case FloatInexactResult: return "Float inexact result";
    case FloatInvalidOperation: return "Float invalid operation";
    case FloatOverflow: return "Float overflow";
    case FloatStackCheck: return "Float stack check";
    case FloatUnderflow: return "Float underflow";
    case IntegerDivideByZero: return "Integer divide by zero";
    case IntegerOverflow: return "Integer overflow";
    case PrivilegedInstruction: return "Privileged instruction";
    case StackOverflow: return "Stack overflow";
    default: return "Unknown exception";
    }
}

namespace {

// How far from the stack pointer a faulting access counts as running off the stack.
constexpr std::uintptr_t stackOverflowReach = 64 * 1024;

bool nearStackPointer(std::uintptr_t address, std::uintptr_t stackPointer)
{
    // Zero stands for an unknown stack pointer; without this check a null pointer access would
    // pass for a stack overflow.
    if(stackPointer == 0)
        return false;
    // Subtracts the smaller from the larger because the values are unsigned. An access 4096 bytes
    // below or above the stack pointer counts as near, and so does one at exactly 65536.
    const std::uintptr_t distance = address < stackPointer ? stackPointer - address : address - stackPointer;
    return distance <= stackOverflowReach;
}

std::uint32_t floatingPointCode(int signalCode)
{
    switch(signalCode) {
    case FPE_INTDIV: return IntegerDivideByZero;
    case FPE_INTOVF: return IntegerOverflow;
    case FPE_FLTDIV: return FloatDivideByZero;
    case FPE_FLTOVF: return FloatOverflow;
    case FPE_FLTUND: return FloatUnderflow;
    case FPE_FLTRES: return FloatInexactResult;
    case FPE_FLTINV: return FloatInvalidOperation;
    case FPE_FLTSUB: return ArrayBoundsExceeded;
    // The bare signal number tells faultName() that no code fits.
    default: return SIGFPE;
    }
}

} // namespace

std::uint32_t exceptionCode(int signal, int signalCode, std::uintptr_t faultAddress, std::uintptr_t stackPointer)
{
    switch(signal) {
    case SIGSEGV:
        // A fault sent by another process has no faulting access.
        if(signalCode > 0 && nearStackPointer(faultAddress, stackPointer))
            return StackOverflow;
        return AccessViolation;
    case SIGBUS:
        if(signalCode == BUS_ADRALN)
            return DatatypeMisalignment;
        // Covers, for example, reading a mapped file beyond its current end.
        if(signalCode == BUS_ADRERR || signalCode == BUS_OBJERR)
            return InPageError;
        return SIGBUS;
    case SIGFPE:
        return floatingPointCode(signalCode);
    case SIGILL:
        return IllegalInstruction;
    default:
        return static_cast<std::uint32_t>(signal);
    }
}

const char* faultName(int signal, std::uint32_t code)
{
    // Tested first, since the general rule below would answer "Access violation".
    if(signal == SIGSEGV && code == AccessViolation)
        return "Segmentation fault";
    // An integer division by zero has a code that differs from SIGFPE, so the code is named.
    // SIGABRT comes back from exceptionCode() unchanged and gets its name from the switch.
    if(code != static_cast<std::uint32_t>(signal))
        return exceptionName(code);
    switch(signal) {
    case SIGABRT: return "Aborted";
    case SIGBUS: return "Bus error";
    case SIGFPE: return "Floating-point exception";
    // The code equals a small signal number here, so this gives "Unknown exception".
    default: return exceptionName(code);
    }
}

const char* signalName(int signal)
{
    switch(signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}
