/* The control interface of the simulated adapter driver libraries.
 *
 * Every simulated driver library (the Vector library under its two file names, and each
 * PCAN library) exports these cansim_ functions beside the vendor names. Tests and the
 * reference host load the library through the same path as the plug-in (dlopen of the
 * same file gives the same instance) and resolve these names with dlsym, so they drive
 * exactly the library the plug-in talks to. Each library file has its own state: the two
 * channels of a PCAN card are two libraries, each addressed through its own exports.
 *
 * All functions are thread-safe. Functions returning int report 0 (CANSIM_OK) on success
 * and a negative CANSIM_E_* code otherwise.
 *
 * "Function names" are the names this library exports: "ncdOpenPort", "ncdReceive1", ...
 * for the Vector library; "CAN_Init", "CAN_ReadEx", ... for a first-channel PCAN library and
 * "CAN2_Init", "CAN2_ReadEx", ... for a second-channel one.
 */
#ifndef CANSIM_CONTROL_H
#define CANSIM_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CANSIM_OK 0
#define CANSIM_E_INVALID_ARGUMENT (-1) /* null pointer, value out of range */
#define CANSIM_E_UNKNOWN_FUNCTION (-2) /* not a function name of this library */
#define CANSIM_E_UNSUPPORTED (-3)      /* not offered by this library family */
#define CANSIM_E_NOT_DELIVERED (-4)    /* no open, active port / initialised channel took it */
#define CANSIM_E_QUEUE_FULL (-5)       /* every receive queue that would take it is full */
#define CANSIM_E_CONFIG (-6)           /* configuration rejected; see cansim_last_error */

/* For counts of calls: every call from now on, until cansim_reset or a new setting. */
#define CANSIM_ALL_CALLS 0xFFFFFFFFu

/* Bit 31 of an identifier marks an extended (29-bit) identifier, as in the Vector record.
 * A PCAN library delivers such a frame with the 29-bit identifier and message type 0x02. */
#define CANSIM_EXTENDED_ID 0x80000000u

/* How CansimFrame.time is read:
 * NOW       stamped when pushed; `time` is ignored.
 * CLOCK_NS  ns on this library's clock (cansim_clock_ns).
 * DRIVER    raw driver units: Vector 10-us ticks since the port's last ncdResetClock (low 32
 *           bits); PCAN microseconds since the clock origin, split into milliseconds,
 *           millisecond overflows and microseconds. */
#define CANSIM_TIME_NOW 0
#define CANSIM_TIME_CLOCK_NS 1
#define CANSIM_TIME_DRIVER 2

/* A frame as it arrives from the bus. Identifier, dlc and flags reach the plug-in as given
 * (no range checks), so tests can also feed values a faulty driver might report. */
typedef struct CansimFrame {
    uint32_t channel; /* Vector: driver channel index (0-based); PCAN: must be 0 */
    uint32_t id;      /* identifier, CANSIM_EXTENDED_ID for a 29-bit one */
    uint8_t dlc;      /* data length code (Vector) / length byte (PCAN) */
    uint8_t flags;    /* the driver's own byte: Vector message flags (0x01 error frame,
                         0x02 overrun, 0x10 remote, 0x40 transmit confirmation, 0x80
                         transmit request); PCAN message type (0x01 remote, 0x80 status
                         record; 0x02 is added for an extended id) */
    uint8_t data[8];
    uint8_t timeMode; /* CANSIM_TIME_* */
    uint8_t reserved;
    uint64_t time;
} CansimFrame;

/* One channel of the Vector driver configuration (ncdGetDriverConfig). */
typedef struct CansimChannel {
    uint8_t hardwareType; /* 21 CANcaseXL, 15 CANcardXL, 2 CANcardX; others unsupported */
    uint8_t transceiver;  /* 0: no transceiver fitted */
    uint32_t mask;        /* channel mask */
} CansimChannel;

/* A frame the plug-in transmitted, in call order. */
typedef struct CansimTransmit {
    uint32_t channel;    /* Vector: the event's channel index; PCAN: 0 */
    uint32_t accessMask; /* Vector: the access mask of ncdTransmit; PCAN: 0 */
    uint32_t id;         /* as given (Vector: bit 31 = extended) */
    uint8_t dlc;         /* Vector: data length code; PCAN: length byte */
    uint8_t flags;       /* Vector: message flags; PCAN: message type */
    uint8_t tag;         /* Vector: event tag (10 = transmit request); PCAN: 0 */
    uint8_t reserved;
    uint8_t data[8];
} CansimTransmit;

#define CANSIM_MAX_CALL_ARGS 6
#define CANSIM_FUNCTION_NAME_SIZE 32

/* One completed driver call, in completion order. The arguments recorded per function:
 *   ncdGetDriverConfig       count given, buffer given (0/1), count returned
 *   ncdGetErrorString        status
 *   ncdOpenPort              port handle returned, access mask, init mask, permission
 *                            granted, receive queue size   (app name: cansim_app_name)
 *   ncdClosePort, ncdResetClock                          port
 *   ncdSetChannelBitrate     port, access mask, bit rate
 *   ncdSetChannelAcceptance  port, access mask, code, mask
 *   ncdSetNotification       port, descriptor, queue level
 *   ncdActivateChannel, ncdDeactivateChannel, ncdFlushTransmitQueue   port, access mask
 *   ncdFlushReceiveQueue     port, events discarded
 *   ncdTransmit              port, access mask, id, dlc, channel index, tag
 *   ncdReceive1              port
 *   CAN_Init / CAN2_Init     bit-timing code (BTR0BTR1), message type
 *   CAN_Write / CAN2_Write   id, message type, length
 *   CAN_ResetClient          frames discarded
 *   all others               none
 * Reads (ncdReceive1, CAN_Read, CAN_ReadEx) are polled continuously, so they are logged
 * only when they return something other than success or "queue empty"; cansim_call_count
 * counts all of them. A call replaced by an injected status is logged with that status
 * and no arguments. The log keeps the first 4096 calls. */
typedef struct CansimCall {
    char function[CANSIM_FUNCTION_NAME_SIZE];
    int32_t status; /* the status returned (ncdGetErrorString: 0) */
    uint32_t argCount;
    int64_t args[CANSIM_MAX_CALL_ARGS];
} CansimCall;

/* Source states in CansimStats.sourceState. */
#define CANSIM_SOURCE_NONE 0     /* no trace or generator configured */
#define CANSIM_SOURCE_WAITING 1  /* configured, waits for activation / initialisation */
#define CANSIM_SOURCE_RUNNING 2  /* delivering */
#define CANSIM_SOURCE_FINISHED 3 /* trace ended or generator count reached */

typedef struct CansimStats {
    uint64_t framesQueued;   /* frames taken into a receive queue, or handed straight to
                                a read by a fast replay */
    uint64_t framesDropped;  /* frames lost to a full receive queue (Vector: that of the
                                port opened last) */
    uint64_t framesUnmapped; /* source frames whose interface feeds no channel here */
    uint64_t linesSkipped;   /* malformed or unsupported trace lines */
    uint64_t notifications;  /* eventfd signals written */
    uint32_t sourceState;    /* CANSIM_SOURCE_* */
    uint32_t reserved;
} CansimStats;

/* Progress and flow control of the traffic source (cansim_flow). Offsets count from the
 * first frame of the trace. */
typedef struct CansimFlow {
    uint32_t window;         /* frames allowed in flight; 0: no flow control */
    uint32_t inFlight;       /* frames sent and not yet acknowledged */
    uint64_t framesSent;     /* source frames taken since the source (re)started */
    uint64_t lastOffsetNs;   /* offset of the last of them */
    uint64_t acknowledgedNs; /* the consumer's last acknowledgement */
    uint64_t stallReleases;  /* times a window full of unacknowledged frames was let go */
} CansimFlow;

/* --- Set-up ----------------------------------------------------------------------- */

/* Back to the built-in defaults: driver closed, ports / channel closed, queues, logs,
 * injections and captures emptied, blocked calls released, traffic source stopped and
 * forgotten, clock offset 0, permission "as requested". CANSIM_CONFIG is not re-read.
 * Defaults: Vector: two CANcaseXL channels (type 21, transceiver 1, masks 1 and 2). */
void cansim_reset(void);

/* Reads a configuration file (the CANSIM_CONFIG format of drivers/README.md) and applies
 * it: channel list, traffic source, pacing, map. A null path re-reads CANSIM_CONFIG (no
 * variable: CANSIM_OK and nothing changes). A rejected file changes nothing and returns
 * CANSIM_E_CONFIG. A source starts at the next activation / initialisation. */
int cansim_load_config(const char* path);
/* The same for configuration text given in memory; a relative trace path is taken from
 * the current directory. */
int cansim_configure(const char* text);
/* The reason for the last CANSIM_E_CONFIG (also written to stderr), as a NUL-terminated
 * text cut to `size`. Returns the full length. */
size_t cansim_last_error(char* buffer, size_t size);
/* This library's file name without directory and suffix: "vcndrvms", "Pcan_2pcc", ... */
const char* cansim_library_name(void);

/* Vector: the driver configuration that ncdGetDriverConfig reports; count 0 is an empty
 * configuration. At most 64 channels. PCAN: CANSIM_E_UNSUPPORTED. */
int cansim_set_channels(const CansimChannel* channels, uint32_t count);
/* Vector: the permission mask that the next ncdOpenPort calls grant, exactly as given
 * (default, and after cansim_reset: the init mask requested). PCAN: unsupported. */
int cansim_set_permission(uint32_t mask);

/* --- Receive side ---------------------------------------------------------------------- */

/* Puts a frame on the bus. Vector: queued in every open port that has the channel
 * activated (signalling its notification descriptor); PCAN: queued when the channel is
 * initialised. A full queue drops the frame (Vector: the next message carries the overrun
 * flag 0x02). Returns CANSIM_OK when at least one queue took it. */
int cansim_push_frame(const CansimFrame* frame);
/* Vector: a chip-state event (tag 4) with the given bus status bits (0x01 bus off, 0x02
 * error passive, 0x04 error warning, 0x08 error active). PCAN: unsupported. */
int cansim_push_chip_state(uint32_t channel, uint8_t busStatus, uint8_t timeMode, uint64_t time);
/* Bus off. Vector: a chip-state event with status 0x01 on `channel`. PCAN: the next read
 * (CAN_Read or CAN_ReadEx) returns 0x0010 once, delivering nothing; `channel` must be 0. */
int cansim_bus_off(uint32_t channel);
/* PCAN: a status record, as the vendor's library delivers a change of the bus state: a
 * read returns it with status 0, message type 0x80, `errorCode` in data byte 3 (0x02
 * overrun, 0x04 bus light, 0x08 bus heavy, 0x10 bus off; any value is passed on). Queued in
 * order with the frames; `channel` must be 0. With 0x10 the channel is off the bus from then
 * on: frames no longer reach it until CAN_Init puts it back. Vector: unsupported (chip states
 * report the bus there). */
int cansim_push_status(uint32_t channel, uint8_t errorCode);
/* Vector: an error frame on `channel`: a received-message event (tag 1) with the error-frame
 * flag 0x01, identifier 0, no data, stamped now. PCAN: unsupported (status records report
 * bus errors there). */
int cansim_push_error_frame(uint32_t channel);
/* Vector: the time stamp count (10-us ticks) at which the clock of a port starts at its
 * ncdOpenPort and at each ncdResetClock (default 0). A value near 2^32 makes the 32-bit
 * stamps wrap soon after; the first event stamped past each wrap of a port's count is
 * preceded by a clock-overflow event (tag 5) with stamp 0. Stamps given raw
 * (CANSIM_TIME_DRIVER) are left as they are and bring no overflow event. PCAN:
 * unsupported. */
int cansim_set_stamp_start(uint32_t ticks);
/* Events waiting: Vector: in the port opened last that is still open; PCAN: in the
 * channel's queue. */
uint32_t cansim_queue_level(void);

/* --- Failure injection ----------------------------------------------------------------- */

/* The next `calls` calls of `function` do nothing and return `status` (Vector: must fit
 * in 16 bits signed; PCAN: non-negative). `calls` 0 clears the injection; CANSIM_ALL_CALLS
 * keeps it. Example: cansim_inject_status("ncdTransmit", 11, 1) - the transmit queue is
 * full once; cansim_inject_status("CAN_Write", 0x0080, 1). */
int cansim_inject_status(const char* function, int32_t status, uint32_t calls);
/* The next `calls` calls of `function` wait on entry until cansim_release (or
 * cansim_reset), like a driver call that hangs. Keep the library loaded while a call
 * waits in it. */
int cansim_block_calls(const char* function, uint32_t calls);
/* Waits up to timeoutMs for a call of `function` to be waiting in a block. Returns 1 when
 * one is waiting, 0 when none came in time, or a negative CANSIM_E_* code. */
int cansim_wait_blocked(const char* function, uint32_t timeoutMs);
/* Lets every waiting call of `function` go on and cancels the blocks still pending. */
int cansim_release(const char* function);

/* --- Observation ----------------------------------------------------------------------- */

/* Copies up to `capacity` transmitted frames (ncdTransmit / CAN_Write that succeeded) in
 * order and returns how many were captured in all (the first 65536 are kept). */
uint32_t cansim_transmitted(CansimTransmit* out, uint32_t capacity);
/* Copies up to `capacity` entries of the call log and returns the number of entries. */
uint32_t cansim_calls(CansimCall* out, uint32_t capacity);
/* Calls of `function` entered so far (blocked ones included); 0 for unknown names. */
uint64_t cansim_call_count(const char* function);
/* Waits up to timeoutMs until `function` has been entered `count` times. Returns 1 when
 * it has, 0 on time-out, or a negative CANSIM_E_* code. */
int cansim_wait_calls(const char* function, uint64_t count, uint32_t timeoutMs);
/* Vector: the application name given to the last ncdOpenPort (empty before); copied
 * NUL-terminated and cut to `size`. Returns the full length. */
size_t cansim_app_name(char* buffer, size_t size);
void cansim_stats(CansimStats* out);

/* --- Flow control of a fast replay --------------------------------------------------- */

/* With fast pacing, at most `frames` source frames are in flight (sent and not yet
 * acknowledged): a read finds the queue empty until the consumer acknowledges, so a
 * consumer with a bounded queue loses nothing. 0 (the default) turns it off. When no
 * acknowledgement comes for 100 ms while the window is full, a sixteenth of it counts as
 * consumed, so frames that yield nothing to acknowledge cannot stall the replay. */
int cansim_set_flow_window(uint32_t frames);
/* Every source frame whose offset is at most `offsetNs` has been consumed. */
void cansim_flow_ack(uint64_t offsetNs);
void cansim_flow(CansimFlow* out);

/* --- Clock ----------------------------------------------------------------------------- */

/* This library's clock: CLOCK_MONOTONIC in ns plus the offset. Vector event time stamps
 * count from a port's last ncdResetClock on it; PCAN time stamps are this clock split into
 * milliseconds (low 32 bits), millisecond overflows and microseconds. */
uint64_t cansim_clock_ns(void);
/* Shifts this library's clock, e.g. to bring the PCAN millisecond count near its wrap. The
 * result of clock + offset is kept at 0 or above. */
void cansim_set_clock_offset_ns(int64_t offset);

#ifdef __cplusplus
}
#endif

#endif /* CANSIM_CONTROL_H */
