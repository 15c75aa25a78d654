/* BYTELENS: formats records as a vertical hexadecimal display (public C interface). */
#ifndef BYTELENS_H
#define BYTELENS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Writes, for every record at `in`, four lines of equal length, each ended by CR LF:
 *   a column ruler ("....+....|" repeated and cut to the record's length),
 *   the record's bytes as text (copied up to the first NUL, the rest filled with NUL; TAB, LF
 *   and CR shown as 0x01, and in line mode NUL shown as 0x01 too),
 *   the high hexadecimal digit of every byte, and the low digit under it.
 *
 * recsize > 0: fixed records of recsize bytes; a trailing partial record is not shown.
 * recsize == 0: records are lines ended by LF, the LF belonging to its line. The search for an
 *   LF stops at the first NUL; the last line (or the rest of the text from the line holding a
 *   NUL) runs to in + size and includes the terminating NUL the caller is meant to put at
 *   in[size]. That byte is shown as a NUL but never read: at most `size` bytes of `in` are read.
 * size < 0 or recsize < 0: nothing is shown.
 *
 * Returns the number of characters written to `out`, not counting the NUL always stored after
 * them. The display of a record of n bytes takes 4 * (n + 2) characters, so `out` must hold at
 * least BYTELENS_OUT_SIZE_MAX(size) bytes (in line mode, the last line counts its terminator).
 * The function keeps no state and may be called from several threads at once.
 */
int BYTELENS(const char* in, int16_t size, int16_t recsize, char* out);

/* Room for `out` that is enough for any input of `size` bytes in either mode: a record of n
   bytes takes 4 n + 8 characters and every record holds at least one input byte, plus one for
   the line mode's terminator and one for the final NUL. */
#define BYTELENS_OUT_SIZE_MAX(size) (12L * (long)(size) + 5L)

#ifdef __cplusplus
}
#endif

#endif /* BYTELENS_H */
