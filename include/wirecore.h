/* Exported functions of the protocol engine "wirecore". Every call takes an
 * engine handle returned by VXEMBPRO_INIT or VXEMBPRO_INITEX. A 16-bit `code`
 * goes in as the command and comes back as the device's reply code or one of
 * the host-side outcomes CMD_ACK_NO (-2), CMD_ACK_ERROR_CMD (-3) and
 * CMD_ACK_ERROR_DATA (-5). One engine must be used by one thread at a time. */
#ifndef WIRECORE_H
#define WIRECORE_H

#include <stdint.h>

#include "vxproto.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void* EngineHandle;

/* VXEMBPRO_LASTERROR: why the last opening failed. An opening call passes
 * through -1 to -4 as its steps succeed and ends on 0 or on the failure. */
enum {
  VXEMBPRO_OPENED = 0,                  /* the engine is open */
  VXEMBPRO_OPEN_NO_TRANSPORT_FN = -1,   /* transport lacks EMBUDP_INIT, _CLOSE, _SEND or _READ */
  VXEMBPRO_OPEN_NO_LINK = -2,           /* EMBUDP_INIT returned no link */
  VXEMBPRO_OPEN_LINK_OPENED = -3,       /* link open, reader not yet started */
  VXEMBPRO_OPEN_CONNECTING = -4,        /* reader running, connection not yet made */
  VXEMBPRO_OPEN_NO_READER = -5,         /* the reader thread failed to start */
  VXEMBPRO_OPEN_AUTH_REFUSED = -6,      /* CMD_AUTH not answered CMD_ACK_OK */
  VXEMBPRO_OPEN_CONNECT_REFUSED = -7,   /* CMD_CONNECT not answered CMD_ACK_OK or CMD_ACK_UNAUTH */
  VXEMBPRO_OPEN_MODEM_FAILED = -100     /* modem link: dialling or the connect after it failed */
};

/* VXEMBPRO_SENDCMD results that are not a reply's result word. */
enum {
  VXEMBPRO_SEND_REFUSED = -1,  /* the transport refused to send */
  VXEMBPRO_UNANSWERED = -2     /* every try went unanswered */
};

/* Failure results of the bulk reads. */
enum {
  /* announcement path (VXEMBPRO_READDATA1) */
  VXEMBPRO_READ_BAD_CHECKSUM = -2,   /* a block failed its checksum */
  VXEMBPRO_READ_BAD_LENGTH = -3,     /* a block lay beyond the announced total */
  VXEMBPRO_READ_MISSING = -4,        /* blocks were missing when the stream went quiet */
  VXEMBPRO_READ_INCOMPLETE = -5,     /* the read ended without every block */
  /* range reads (VXEMBPRO_READMEMORY) */
  VXEMBPRO_MEMORY_DEVICE_ERROR = -2, /* the device refused a range */
  VXEMBPRO_MEMORY_FAILED = -3,       /* a range failed at the smallest block size */
  /* query path (VXEMBPRO_READDATA2) */
  VXEMBPRO_QUERY_REFUSED = -1,       /* the query was not accepted; the code holds the reply */
  VXEMBPRO_QUERY_INVALID = -5,       /* hash never matched, or the data did not decompress */
  VXEMBPRO_QUERY_TOO_SMALL = -100    /* the caller's buffer is smaller than the data set */
};

/* Called on the engine's reader thread for every new device event; `data`
 * points into the engine's receive buffer and is valid during the call only. */
typedef int (*EventCallback)(intptr_t callbackData, int eventCode, int dataLength, const unsigned char* data);

/* Loads the transport library by name, opens the link, connects (and
 * authenticates with commKey when the device demands it). Null on failure,
 * with the reason in VXEMBPRO_LASTERROR. */
EngineHandle VXEMBPRO_INIT(const char* transportLibrary, intptr_t linkAddress, uint16_t linkPort,
                           int32_t linkParameter, EventCallback eventCallback, intptr_t callbackData,
                           int32_t commKey);
/* As VXEMBPRO_INIT; a non-empty phoneNumber (at most 19 characters) makes a
 * modem link that dials before connecting. */
EngineHandle VXEMBPRO_INITEX(const char* transportLibrary, intptr_t linkAddress, uint16_t linkPort,
                             int32_t linkParameter, EventCallback eventCallback, intptr_t callbackData,
                             int32_t commKey, const char* phoneNumber);
/* Says goodbye to the device, stops the reader, closes the link, frees the engine. */
void VXEMBPRO_CLOSE(EngineHandle engine);
/* Sends one command and waits for its reply. Returns the reply's result word,
 * -2 when unanswered, -1 when the transport refused, 0 when too long to send. */
int VXEMBPRO_SENDCMD(EngineHandle engine, uint16_t* code, unsigned char* buffer, int replyCapacity,
                     int requestLength, int timeoutMs);
/* The last opening error of this process: 0 opened, -1 to -7 or -100. */
int VXEMBPRO_LASTERROR(void);

/* Uploads data into the device's transfer buffer; 1 when every byte was delivered. */
int VXEMBPRO_SENDDATA(EngineHandle engine, const unsigned char* data, int size, int timeoutMs);
/* Uploads, checks the device's buffer hash, runs the consuming command and frees the buffer. */
int VXEMBPRO_SENDCMDDATA(EngineHandle engine, uint16_t* code, const unsigned char* data, int size,
                         unsigned char* commandData, int commandDataLength, int timeoutMs);
/* Announcement-path read; strict mode keeps a block map across six attempts. */
int VXEMBPRO_READDATA1(EngineHandle engine, uint16_t* code, unsigned char* buffer, int capacity,
                       int requestLength, int strict, int timeoutMs);
/* Reads size bytes of a prepared device buffer range by range. */
int VXEMBPRO_READMEMORY(EngineHandle engine, uint16_t command, int start, int size, int blockSize,
                        int triesPerBlock, unsigned char* buffer);
/* Query-path read (hash-checked, LZO1X decompressed when flagged): the final
 * size; 0 for an empty set; -1 query refused; -100 buffer too small; -5 with
 * the code CMD_ACK_ERROR_DATA when five fetches never matched the hash or the
 * data did not decompress; -2 or -3 when a range read failed. */
int VXEMBPRO_READDATA2(EngineHandle engine, uint16_t* code, unsigned char* buffer, int capacity,
                       int requestLength, int blockSize, int timeoutMs);
/* Reads the whole data set named by the selector byte through CMD_DB_RRQ. */
int VXEMBPRO_READDB(EngineHandle engine, unsigned char selector, int blockSize, unsigned char* buffer,
                    int* capacity);
/* Query path for the data sets that support it, announcement path otherwise. */
int VXEMBPRO_READDATA(EngineHandle engine, uint16_t* code, unsigned char* buffer, int capacity,
                      int requestLength, int blockSize, int timeoutMs);
/* Size of the last data set that a read refused because the buffer was too
 * small (0 when the last read did not fail for that reason), so that a caller
 * can grow its buffer and read again. */
int VXEMBPRO_NEEDEDSIZE(EngineHandle engine);
/* Called during a bulk transfer with the bytes moved so far and the bytes the
 * transfer is expected to move: the stored (possibly compressed) size of a
 * download, the data size of an upload. Runs on the thread that called the
 * transfer, never on the reader thread; a repeated fetch starts again at 0. */
typedef void (*ProgressCallback)(intptr_t progressData, int64_t bytesDone, int64_t bytesExpected);
/* Registers the engine's progress callback for its bulk reads and uploads
 * (null removes it). May be called from any thread: once it returns, the
 * previous callback is neither running (unless it made this call itself) nor
 * called again. 1, or 0 for a null engine. */
int VXEMBPRO_SETPROGRESS(EngineHandle engine, ProgressCallback callback, intptr_t progressData);
/* Broadcasts a text to the local network through "comms.dll"; 1 sent, -1 failed. */
int SENDBROADCASTDATA(intptr_t ignored, const char* text);

#ifdef __cplusplus
}
#endif

#endif
