// The calling convention of the vendor driver functions. Both vendors declare their
// published functions with the Windows API convention (stdcall: arguments on the stack, the
// callee removes them); elsewhere, and on 64-bit Windows, there is only the platform's one.
// On 32-bit Windows a pointer type with the attribute differs from one without, so a driver
// function declared with the wrong convention fails to compile where its type is checked.
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define CDS_DRIVER_CALL __attribute__((stdcall))
#else
#define CDS_DRIVER_CALL
#endif
