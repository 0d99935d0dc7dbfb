/* The scriptable fake controller and the library's C++ forms, reachable from a C test
 * program: the C functions are checked against exactly what their C++ forms send. */
#ifndef QOR_TESTS_C_FAKE_PEER_H
#define QOR_TESTS_C_FAKE_PEER_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the fake controller on 127.0.0.1 (a free port); its port text in port[16]. */
void fake_start(char* port);
void fake_stop(void);
/* Answers every request of `code` with one reply frame of `reply_code` carrying `json`. */
void fake_reply(unsigned code, unsigned reply_code, const char* json);
/* Frames received so far. */
size_t fake_frame_count(void);
/* Waits up to 2 s for frame number `index` (from 0); copies its payload (NUL-terminated, cut
 * to `size` - 1 bytes) and returns its code, or -1 when it did not arrive. */
int fake_frame(size_t index, char* payload, size_t size);

/* The C++ forms with the arguments a C function turns into a record or vector. */
int reference_movej(int handle, int coord, double velocity, double acc, double dec, const double* pos);
int reference_movel(int handle, int coord, double velocity, double acc, double dec, const double* pos);
int reference_queue_push_moveJ(int handle, int coord, double velocity, double acc, double dec, const double* pos);
int reference_queue_push_moveL(int handle, int coord, double velocity, double acc, double dec, const double* pos);
int reference_queue_push_dout(int handle, int port, bool value);
int reference_queue_send(int handle, int size);
int reference_queue_set_status(int handle, bool status);
/* Closes the connection (the C functions have no form of it). */
void reference_disconnect(int handle);

#ifdef __cplusplus
}
#endif

#endif
