/* Exported functions of the SDK library "vxsdk".
 *
 * Results follow one convention: 1 success; 0 nothing to hand out; -1 null
 * handle or argument; -2 the exchange failed or the device refused; -3, -4,
 * -5, -10 and -100 particular refusals named per function; 4 a bad argument,
 * file or input. A connection handle must be used by one thread at a time. */
#ifndef VXSDK_H
#define VXSDK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results --------------------------------------------------------------- */
/* What the calls return (the numbers are the interface; each call's comment
 * says which of them it uses). */
enum VxResult {
  VX_OK = 1,                 /* success */
  VX_NONE = 0,               /* nothing to hand out: no more records, not found, or "none" from the device */
  VX_ERR_NULL = -1,          /* the handle or a required argument is null */
  VX_ERR_EXCHANGE = -2,      /* the exchange failed: another reply than CMD_ACK_OK, no reply, or transport failure */
  VX_ERR_TEMPLATE = -3,      /* a template was rejected before sending */
  VX_ERR_REFUSED_1 = -4,     /* the device refused with reason 1 (or memory was not available) */
  VX_ERR_REFUSED_4 = -5,     /* the device refused with reason 4 (or memory was not available) */
  VX_ERR_NUMBER = -10,       /* a user number above 65534, or none free */
  VX_ERR_UNSUPPORTED = -100, /* not supported by this firmware, not in the required mode, or no memory */
  VX_ERR_ARGUMENT = 4        /* an argument out of range, a file not opened or written, or invalid input */
};

/* Why an opening failed, as VX_LastError() reports it. */
enum VxOpenError {
  VX_OPEN_OK = 0,            /* the last opening succeeded */
  VX_OPEN_NO_FUNCTIONS = -1, /* the transport library lacks its functions */
  VX_OPEN_NO_LINK = -2,      /* the transport could not open the link */
  VX_OPEN_STARTING = -3,     /* failed while the engine's reader was being set up */
  VX_OPEN_NO_CONNECT = -4,   /* failed while the connection request was under way */
  VX_OPEN_NO_READER = -5,    /* the engine's reader thread could not be started */
  VX_OPEN_KEY_REFUSED = -6,  /* the device refused the communication key */
  VX_OPEN_NO_ANSWER = -7,    /* the device did not accept the connection request */
  VX_OPEN_DIAL_FAILED = -100 /* the modem link could not be dialled or not connected */
};

/* Beyond the device calls: a one-line English meaning of a call's result, or
 * of an opening error; never null, a static text ("unknown result" and
 * "the connection could not be opened" for other values). */
const char* VX_ResultText(int result);
const char* VX_OpenErrorText(int error);

/* ---- Connection ---------------------------------------------------------- */

/* Called on the connection's reader thread for every device event; `data` is
 * valid during the call only. */
typedef int (*VxEventCallback)(intptr_t userData, int eventCode, int dataLength, const unsigned char* data);

/* Opens a connection over UDP and probes the firmware; a handle, or null with
 * the reason in VX_LastError(). */
void* VX_Connect_NET(const char* ipAddress, int port, VxEventCallback eventCallback, intptr_t userData, int commKey);
/* Opens a connection over a serial line ("brokerlink.dll"), dialling through
 * a modem when phoneNumber is given (at most 19 characters); baudRate 0 opens
 * nothing. A handle, or null. */
void* VX_Connect_COM(int port, int machineNumber, int baudRate, VxEventCallback eventCallback, intptr_t userData,
                     int commKey, const char* phoneNumber);
/* Closes the connection and frees everything it holds; 1, or -1 for a null handle. */
int VX_Close(void* handle);
/* Why the most recent opening of any connection failed (0 after a success). */
int VX_LastError(void);
/* Registers for device events with a mask; 1, -1, -2. */
int VX_RegEvent(void* handle, int eventMask);
/* Reads the firmware version text into a buffer of at least 50 bytes; 1, -1, -2. */
int VX_GetFirmwareVersion(void* handle, char* version);
/* Writes "6.0.1.16" into a buffer of at least 9 bytes; 1. */
int VX_GetSDKVersion(char* version);
/* Called while a bulk transfer of the connection runs (downloads of logs,
 * users, templates and report data; uploads): bytesDone of bytesExpected so
 * far. bytesExpected is the size the device announced for a download (its
 * stored size, before decompression) or the size of an upload; a download
 * that is fetched again reports from 0 again. Runs on the thread that made the
 * SDK call, during that call, never on the reader thread. */
typedef void (*VxProgressCallback)(intptr_t userData, int64_t bytesDone, int64_t bytesExpected);
/* Registers the connection's progress callback (null removes it). Any thread
 * may call it, even while a transfer runs on another: once it returns, the
 * previous callback is no longer running and is not called again (unless it
 * made this call itself). 1, -1 for a null handle. */
int VX_SetProgressCallback(void* handle, VxProgressCallback callback, intptr_t userData);
/* Lets the device take input again; 1, -1, -2. */
int VX_EnableDevice(void* handle);
/* Locks the device's keyboard and sensor; timeOut is passed on unchanged. 1, -1, -2. */
int VX_DisableDevice(void* handle, int timeOut);

/* ---- Device options and information -------------------------------------- */
/* Option values are texts "name=value"; names starting with '~' are factory
 * options, written scrambled to a device without the option "~OS". A write
 * whose text does not fit one packet (1023 characters with the name and '='),
 * or whose scrambled value is longer than 51 characters, is refused with 4 and
 * nothing is sent. Text buffers of the getters must hold 100 bytes. */

/* Reads an option by name (at most 98 characters, else 4) into value; 1, -1, -2. */
int VX_GetSysOption(void* handle, const char* option, char* value);
/* Writes an option by name; 1, -1, -2, 4 for an empty name or a text too long. */
int VX_SetSysOption(void* handle, const char* option, const char* value);
/* Reads a numbered option with its conversion. Index 8999: value is a text
 * holding a name, overwritten by the whole "name=value" reply; -5: value is an
 * area (first byte the data set kind, second 32-bit word the area size) that
 * receives the raw table; -6: empties the data set named by value's first
 * byte; -1 to -4 hand out the low 32 bits of the SDK module, engine module,
 * connection and engine handles and return 4. 1, -1, -2, 4. */
int VX_GetDeviceInfo(void* handle, int index, int* value);
/* Writes a numbered option (index taken modulo 10000) with its conversion; for
 * 8999 value is the address of a whole "name=value" text. 1, -1, -2, -100, 4. */
int VX_SetDeviceInfo(void* handle, int index, intptr_t value);
/* Reads a numbered text option (1: "~ProductTime"); 1, -1, -2, 4. */
int VX_GetDeviceStrInfo(void* handle, int index, char* value);
/* Makes the device reload its options; 1, -1, -2. */
int VX_RefreshOptions(void* handle);
/* Reads the serial number ("0" when the device has none); 1, -1, -2. */
int VX_GetSerialNumber(void* handle, char* serialNumber);
/* Reads the product name ("Tavix I" when the device has none); 1, -1, -2. */
int VX_GetProductName(void* handle, char* productName);
/* Reads the vendor ("Vextra Inc." when the device has none); 1, -1, -2. */
int VX_GetVendor(void* handle, char* vendor);
/* Reads the sensor serial number (empty when the device has none); 1, -1, -2. */
int VX_GetSensorSN(void* handle, char* sensorSN);
/* Reads the device's language code as it stores it; 1, -1, -2. */
int VX_GetLanguage(void* handle, int* language);
/* Writes the device's language code unchanged; 1, -1, -2. */
int VX_SetLanguage(void* handle, int language);
/* Reads the device's network address text; 1, -1, -2. */
int VX_GetIPAddress(void* handle, char* ipAddress);
/* Writes the device's network address text; 1, -1, -2, 4 too long. */
int VX_SetIPAddress(void* handle, const char* ipAddress);
/* Reads the device's UDP port; 1, -1, -2. */
int VX_GetDevicePort(void* handle, unsigned short* port);
/* Writes the device's UDP port (low 16 bits); 1, -1, -2. */
int VX_SetDevicePort(void* handle, int port);
/* Reads the device number; 1, -1, -2. */
int VX_GetDeviceNumber(void* handle, unsigned short* number);
/* Writes the device number (low 16 bits); 1, -1, -2. */
int VX_SetDeviceNumber(void* handle, int number);
/* Hands out 1 for a card-only device, 2 when its card reader is on, else 0; 1, -1, -2. */
int VX_GetCardFun(void* handle, int* cardFun);
/* Reads the lock (access control) function level; 1, -1, -2. */
int VX_GetACFun(void* handle, int* acFun);
/* Asks the device for its PIN width (5 when it does not say); 1, -1, -2. */
int VX_GetPINWidth(void* handle, int* width);
/* Hands out 1 for a TFT device, else 0, without an exchange; 1, -1. */
int VX_IsTFTMachine(void* handle, int* tft);
/* Reads the customer data text (empty when the device has none); 1, -1, -2. */
int VX_ReadCustData(void* handle, char* data);
/* Writes the customer data text, always in plain form; 1, -1, -2, 4 too long. */
int VX_WriteCustData(void* handle, const char* data);
/* Changes the communication key stored in the device; later connections must
 * pass the new key. 1, -1, -2. */
int VX_SetDeviceCommPwd(void* handle, int commKey);

/* ---- Access control ------------------------------------------------------ */
/* The door-control tables of a device, each call one exchange. A range
 * failure returns 4 with nothing sent. The record getters answer -100 when the
 * device has no such record (or does not know the command). On a TFT device a
 * user number is looked up as a user ID text; an unknown one gives 0 with
 * nothing sent. */

/* Reads a user's group (the number always looked up as a PIN2); 1, -1, -2. */
int VX_GetUserGroup(void* handle, int number, int* group);
/* Writes a user's group (sent as one byte); 1, 0 unknown user on a TFT device, -1, -2. */
int VX_SetUserGroup(void* handle, int number, int group);
/* Reads weekly time zone `zone` into a 57-byte text: 7 days of 8 digits (start
 * hour, start minute, end hour, end minute). 1, -1, -2. */
int VX_GetTZInfo(void* handle, int zone, char* text);
/* Writes a time zone from its 56-digit text; 1, -1, -2, 4 for a shorter text,
 * an hour above 23 or a minute above 59. */
int VX_SetTZInfo(void* handle, int zone, const char* text);
/* Reads the device's unlock-group text into a 200-byte buffer (at most 199
 * characters and a zero); 1, -1, -2. */
int VX_GetUnlockGroups(void* handle, char* text);
/* Passes an unlock-group text to the device; the text is not changed. 1, -1, -2. */
int VX_SetUnlockGroups(void* handle, const char* text);
/* Reads a group's time-zone list: three entries, four on a TFT device. 1, -1, -2. */
int VX_GetGroupTZs(void* handle, int group, int* zones);
/* Writes a group's time-zone list (null: none); on a TFT device zones[3] is the
 * count sent, else the zones up to the first 0. 1, -1, -2. */
int VX_SetGroupTZs(void* handle, int group, const int* zones);
/* Reads a user's time-zone list (four entries); flag 1 marks the device's
 * negative-number form. With zones[0] = -1 on entry and the flag set, the
 * first zone moves to zones[2] and zones[0] stays -1. 1, 0 unknown user on a
 * TFT device, -1, -2. */
int VX_GetUserTZs(void* handle, int number, int* zones, int* flag);
/* Writes a user's time-zone list as VX_SetGroupTZs does; 1, 0 unknown user on
 * a TFT device, -1, -2. */
int VX_SetUserTZs(void* handle, int number, const int* zones);
/* Opens the door; delay is passed to the device unchanged. 1, -1, -2. */
int VX_Unlock(void* handle, int delay);
/* Reads the door sensor's state byte; 1, -1, -2. */
int VX_GetDoorState(void* handle, int* state);
/* Reads the Wiegand output format into a 100-byte buffer (empty when the
 * device has no such option); 1, -1, -2. */
int VX_GetWiegandFmt(void* handle, char* format);
/* Writes the Wiegand output format; 1, -1, -2, 4 over 88 characters. */
int VX_SetWiegandFmt(void* handle, const char* format);
/* Reads the holiday table into a 185-byte text: 23 entries of 8 digits (start
 * month, start day, end month, end day); length = 2 x the reply bytes before
 * the first zero (at most 184). 1, -1, -2. */
int VX_GetHoliday(void* handle, char* text, int* length);
/* Writes the holiday table from whole groups of 8 digits (at most 23 are
 * read); 1, -1, -2, 4 for an empty text, a broken group, a month above 12 or a
 * day above 31. */
int VX_SetHoliday(void* handle, const char* text);
/* Reads unlock combination 0 to 10: its five groups (0 none); 1, -1, -2, -100, 4. */
int VX_GetlockComb(void* handle, int combination, int* group1, int* group2, int* group3, int* group4,
                   int* group5);
/* Writes unlock combination 0 to 10 with five groups of 0 to 99; 1, -1, -2, 4. */
int VX_SetlockComb(void* handle, int combination, int group1, int group2, int group3, int group4, int group5);
/* Reads group 0 to 99's three time zones, holiday flag and verification type
 * (the stored type plus 1); 1, -1, -2, -100, 4. */
int VX_GetGroupTZ(void* handle, int group, int* zone1, int* zone2, int* zone3, int* holiday, int* verifyType);
/* Writes group 1 to 99: three time zones 0 to 50, the holiday flag (not 0: the
 * zones hold on holidays too) and a verification type 0 to 127 (read back +1);
 * 1, -1, -2, 4. */
int VX_SetGroupTZ(void* handle, int group, int zone1, int zone2, int zone3, int holiday, int verifyType);
/* Reads holiday 1 to 24: its start and end month and day and its time zone;
 * 1, -1, -2, -100, 4. */
int VX_GetHolidayTZ(void* handle, int holiday, int* startMonth, int* startDay, int* endMonth, int* endDay,
                    int* zone);
/* Writes holiday 1 to 24: months 1 to 12, days 1 to 31, its time zone; 1, -1, -2, 4. */
int VX_SetHolidayTZ(void* handle, int holiday, int startMonth, int startDay, int endMonth, int endDay, int zone);

/* ---- Device control and status ------------------------------------------ */
/* Restart, power-off and sleep close the connection once the device accepted:
 * the handle is invalid after a result of 1. */

/* Hands out status counter 1 to 20 (4 for another index, before any check); 1, -1, -2, 4. */
int VX_GetDeviceStatus(void* handle, int status, int* value);
/* Restarts the device and closes the connection; 1, -1, -2. */
int VX_RebootDevice(void* handle);
/* Switches the device off and closes the connection; 1, -1, -2. */
int VX_PowerOffDevice(void* handle);
/* Puts the device to sleep and closes the connection; 1, -1, -2. */
int VX_SleepDevice(void* handle);
/* Not supported by the devices: -100, or -1 for a null handle. */
int VX_ResumeDevice(void* handle);
/* Not supported by the devices: -100, or -1 for a null handle. */
int VX_AutoPowerOff(void* handle, int value);
/* Not supported by the devices: -100, or -1 for a null handle. */
int VX_PowerOffTime(void* handle, int value1, int value2, int value3, int value4, int value5);
/* Sets the device clock (the year counts modulo 100); 1, -1, -2. */
int VX_SetTime(void* handle, int year, int month, int day, int hour, int minute, int second);
/* Reads the device clock; 1, -1, -2. */
int VX_GetTime(void* handle, int* year, int* month, int* day, int* hour, int* minute, int* second);
/* Writes at most 97 characters of text at a row and column of the display; 1, -1, -2. */
int VX_WriteLCD(void* handle, int row, int column, const char* text);
/* Clears the display; 1, -1, -2. */
int VX_ClearLCD(void* handle);
/* Sounds the buzzer in 20 ms steps, at most 255 of them (5100 ms); 1, -1, -2. */
int VX_Beep(void* handle, int durationMs);
/* Plays the voice prompts from first to last; 1, -1, -2. */
int VX_PlayVoice(void* handle, int first, int last);
/* Plays one voice prompt; 1, -1, -2. */
int VX_PlayVoiceByIndex(void* handle, int index);
/* Shows (non-zero) or hides (0) the device's clock; 1, -1, -2. */
int VX_EnableClock(void* handle, int flag);
/* Starts enrolling a finger of a user on the device; 1, -1, else the engine's result. */
int VX_StartEnroll(void* handle, int number, int finger);
/* Starts verifying a finger of a user on the device; 1, -1, else the engine's result. */
int VX_StartVerify(void* handle, int number, int finger);
/* Starts identifying whoever puts a finger on; 1, -1, else the engine's result. */
int VX_StartIdentify(void* handle);
/* Cancels the on-device operation; 1, -1, else the engine's result. */
int VX_CancelOperation(void* handle);
/* Hands out the device's operating state word; 1, -1, -2. */
int VX_QueryState(void* handle, int* state);
/* Captures a fingerprint image (full non-zero: the whole sensor; *width, when
 * not 0, is sent as the wanted width), hands out its width and height, copies
 * it (width x height bytes, at most 307208) into image when given and writes
 * it as an 8-bit BMP file when fileName is given; 1, -1, -2, -100. */
int VX_CaptureImage(void* handle, int full, int* width, int* height, unsigned char* image, const char* fileName);
/* Writes a Mifare card: the user number, a 12-byte header of four entries (a
 * 16-bit template length and one more byte) and the templates from a 4096-byte
 * area. 1; 0, -4, -5 device refusals; -1; -2; 4 when the lengths pass the area. */
int VX_MFWrite(void* handle, int number, const unsigned char* header, const unsigned char* templates);
/* Empties a Mifare card; 1, 0, -1, -2, -4, -5. */
int VX_MFEmpty(void* handle);
/* Saves the device's raw data set of a kind to a file; 1; 0 no data (no file
 * is created); -1; -2; 4 the file could not be written; -100 no memory. */
int VX_GetData(void* handle, int kind, const char* fileName);

/* ---- Fingerprint templates without a device ------------------------------ */
/* Templates are at most 2048 bytes; the functions read at most that much. */

/* Hands out the length of a template in any of its three forms (1 for the old
 * form, 0 when it is none); 1, or 4 when it is not a valid template. */
int VX_FPTempLength(const unsigned char* templateData, int* length);
/* Re-encodes a template in place in the token form so that it fits maxLength
 * bytes (dropping the grid, then minutiae); 1, or 4 failed. */
int VX_SetFPTempLength(unsigned char* templateData, int maxLength);
/* Converts a template to the range form; 1, or 4 when the result is shorter than 51 bytes. */
int VX_FPTempConvert(const unsigned char* source, unsigned char* destination, int* length);
/* Brings a template into the token form; *length in: a wanted maximum, applied
 * when above 100, below 2048 and below the result; out: the result's length.
 * 1, or 4 when the result is 50 bytes or less. */
int VX_FPTempConvertNew(const unsigned char* source, unsigned char* destination, int* length);
/* Each of the four returns -1 for a null template or destination; a null
 * length is not written. */

/* ---- Users and templates on the device ----------------------------------- */
/* The user table is kept in the connection's own buffer; a getter or query
 * downloads it when the connection holds none. Internal user numbers are 1 to
 * 65534; the PIN2 is the number people see (firmware from "Ver 5.04" on).
 * Every output pointer may be null, and that output is then skipped. Text
 * outputs are terminated: names after 8 characters (24 for string IDs),
 * passwords after 5 (8), user IDs after the PIN width (at most 24). Privilege
 * levels are 0 to 3 (4 for the device's code 10). Time-zone areas hold four
 * int32: the zones, -1 first when the user has none of its own. */

/* Downloads the user table; 1, 0 the device has no users, -1, -2, -100 no memory. */
int VX_ReadUserInfo(void* handle);
/* Hands out the next user of the table (card area 5 bytes; 16-byte records of
 * old firmware give card 0, PIN2 0, group 1, no time zones); 1, 0 no more, -1, -2. */
int VX_GetUserInfo(void* handle, int* number, char* name, int* privilege, int* enabled, char* password,
                   unsigned char* card, int* pin2, int* group, int* timeZones);
/* Finds a user by internal number, or by the PIN2 passed in when number is 0
 * (pin2 then receives the record's PIN2); 1, 0 not found, -1, -2. */
int VX_QueryUserInfo(void* handle, int number, char* name, int* privilege, int* enabled, char* password,
                     unsigned char* card, int* pin2, int* group, int* timeZones);
/* The internal number of the user with this PIN2; 0 not found, -1, -2. */
int VX_QueryUserByPIN2(void* handle, int pin2);
/* The internal number of the user with these 5 card bytes; 0 not found, -1, -2. */
int VX_QueryUserByCard(void* handle, const unsigned char* card);
/* The internal number of the user with this PIN2; -1 not found or null handle, -2 below "Ver 5.04". */
int VX_GetUserID(void* handle, int pin2);
/* The PIN2 of an internal number (0 when it has none); -1 not found or null handle, -2 below "Ver 5.04". */
int VX_GetUserPIN2(void* handle, int number);
/* Reads the device's extended value of a user (by number, or by PIN2 when the
 * number is 0; by user ID text on a TFT device); 1, 0 user not found, -1, -2. */
int VX_GetUserInfoEx(void* handle, int number, int pin2, int* value);
/* Hands out the next string-ID user (name 25 bytes, password 9, shifts four
 * int32); 1, 0 no more, -1, -2. */
int SSR_VX_GetUserInfo(void* handle, int* number, char* userId, char* name, int* privilege, int* enabled,
                       char* password, int* card, int* department, int* shifts);
/* Finds a string-ID user by user ID; the password gets 8 characters without a
 * terminator. 1, 0 not found, -1, -2. */
int SSR_VX_QueryUserInfo(void* handle, const char* userId, char* name, int* privilege, int* enabled,
                         char* password, int* card, int* department, int* shifts, int* number);
/* Downloads the template table into the shared download buffer; 1, 0 none, -1, -2, -100 no memory. */
int VX_ReadTempData(void* handle);
/* Reads one template from the device; *length in: the buffer's size, out: the
 * device's result word, never more than the bytes received. 1, 0 no such
 * template, -1, -2. */
int VX_GetUserTmp(void* handle, int number, int finger, unsigned char* templateData, int* length);
/* Finds a template in the downloaded table, or reads it from the device
 * without one (into a 2048-byte template area); 1, 0 not found, -1, -2. */
int VX_QueryUserTemp(void* handle, int number, int finger, unsigned char* templateData, int* length);
/* VX_GetUserTmp for a string user ID; 0 without an exchange for an unknown ID. */
int SSR_VX_GetUserTmp(void* handle, const char* userId, int finger, unsigned char* templateData, int* length);
/* VX_QueryUserTemp for a string user ID. */
int SSR_VX_QueryUserTemp(void* handle, const char* userId, int finger, unsigned char* templateData, int* length);
/* Asks the device whose template this is; 1 matched (number set), 0 no match,
 * -1, -2, -3 not a template that can be sent. */
int VX_TestUserTmp(void* handle, int* number, const unsigned char* templateData);

/* ---- Writing and deleting users and templates ---------------------------- */
/* Numbers given here are PIN2 values above PIN width 5 (looked up as for the
 * getters) unless said otherwise. Text arguments are copied up to their
 * terminator, at most the field's width (name 8 / 24, password 5 / 8, user ID
 * 24 characters); card areas are 5 raw bytes. Templates are re-encoded before
 * they are sent; one longer than the device takes (1011 bytes, 996 for the
 * string-ID request) is shortened in the caller's 2048-byte area first.
 * Template results: 1; 0, -4, -5 the device refused it (its result words 2,
 * 1, 4); -3 not a template that can be sent (nothing sent); -1; -2. Delete
 * results: 1; 0 the device has no such user or template; -1; -2.
 *
 * Batches: between VX_BeginBatchUpdate and VX_BatchUpdate (or
 * VX_CancelBatchUpdate) the user and template writes and deletes of this
 * section, except VX_SetUserInfoEx, VX_AppendUserTmp, VX_DeleteUserInfoEx and
 * VX_ClearAdministrators, are collected instead of sent, and return 1 at
 * once. A change the batch has no room left for (its areas hold 2 MB of user
 * entries, 2 MB of template entries and 8 MB of templates, and the whole
 * package at most 8 MB) returns -100 and leaves the batch as it was; upload
 * the batch and begin another for the rest. A batch collects users of one
 * form: number-form calls for a terminal with 28-byte users, string-ID calls
 * (SSR_VX_SetUserInfo, SSR_VX_SetUserTmpExt, SSR_VX_DelUserExt,
 * SSR_VX_DelUserTmpExt) for one with string user IDs. */

/* Writes a user (firmware from "Ver 5.04": a 28-byte record). number 0: the
 * user with this PIN2, or a new internal number (the PIN2 itself when free);
 * pin2 0: the user's own PIN2, or the number. group: low 4 bits; timeZones:
 * up to three int32 taken until a 0, null or -1 first for none of the user's
 * own. 1; -1; -2 (also when the users could not be downloaded to choose a new
 * number); -10 number outside 0 to 65534 or no free number; -100 batch full. */
int VX_SetUserInfo(void* handle, int number, const char* name, int privilege, int enabled, const char* password,
                   const unsigned char* card, int pin2, int group, const int* timeZones);
/* Writes a string-ID user (72-byte record), found by user ID or given a new
 * internal number; card, shifts (four int32, low 16 bits each) may be null.
 * 1; -1; -2; -100 batch full. */
int SSR_VX_SetUserInfo(void* handle, const char* userId, const char* name, int privilege, int enabled,
                       const char* password, const int* card, int department, const int* shifts);
/* Writes the device's extended value of a user (found as for
 * VX_GetUserInfoEx; low byte sent); 1, 0 user not found, -1, -2. */
int VX_SetUserInfoEx(void* handle, int number, int pin2, int value);
/* Uploads a template for a user's next free finger (never batched); success
 * drops the user view. 1; 0; -1; -2; -3; -4. */
int VX_AppendUserTmp(void* handle, int number, unsigned char* templateData);
/* Uploads a user's template for a finger; template results, -100 batch full. */
int VX_SetUserTmp(void* handle, int number, int finger, unsigned char* templateData);
/* VX_SetUserTmp for the number of a user ID (the user most recently given a
 * number when the ID is unknown); 0 without an exchange when none is known. */
int SSR_VX_SetUserTmp(void* handle, const char* userId, int finger, unsigned char* templateData);
/* Uploads a template by user ID text with a device-defined flag (low byte). */
int SSR_VX_SetUserTmpExt(void* handle, int flag, const char* userId, int finger, unsigned char* templateData);
/* Deletes a user and its templates; delete results, -100 batch full. */
int VX_DelUser(void* handle, int number);
/* VX_DelUser for the number of a user ID; 0 without an exchange when unknown. */
int SSR_VX_DelUser(void* handle, const char* userId);
/* Deletes a user by its user ID text; delete results, -100 batch full. */
int SSR_VX_DelUserExt(void* handle, const char* userId);
/* Deletes one template of a user; delete results, -100 batch full. */
int VX_DelUserTmp(void* handle, int number, int finger);
/* VX_DelUserTmp for the number of a user ID; 0 without an exchange when unknown. */
int SSR_VX_DelUserTmp(void* handle, const char* userId, int finger);
/* Deletes one template by user ID text; delete results, -100 batch full. */
int SSR_VX_DelUserTmpExt(void* handle, const char* userId, int finger);
/* Deletes a user's extended information (number 0: by PIN2); 1, 0 unknown
 * user, -1, -2. */
int VX_DeleteUserInfoEx(void* handle, int number, int pin2);
/* Takes every user's administrator privilege away; 1, -1, -2. */
int VX_ClearAdministrators(void* handle);
/* Begins collecting a batch (overwrite 1: templates replace those the device
 * has), replacing one being collected; 1, -1, -100 below firmware "Ver 5.11"
 * or no memory. */
int VX_BeginBatchUpdate(void* handle, int overwrite);
/* Uploads and applies the batch, leaving the device disabled; the batch and
 * the user view are dropped whatever the outcome. 1; 0 the device refused to
 * be disabled (nothing uploaded); -1; -2; -100 no batch begun or no memory. */
int VX_BatchUpdate(void* handle);
/* Drops the batch and the user view; 1, -1. */
int VX_CancelBatchUpdate(void* handle);

/* ---- Attendance, operation and real-time logs ------------------------------ */
/* Logs are downloaded into the connection's shared download buffer, one kind
 * of record at a time; each getter hands out the next record and downloads by
 * itself when its records are not there. Verify mode and in/out state are
 * written as one byte each. A getter returns 0 at the end, and for a record
 * the device marked to skip (the next call continues after it). */

/* Downloads the attendance log (through the data-set read from "Ver 6.01" on
 * when viaDataSet is set); 1, 0 the device has none, -1, -2, -100 no memory. */
int VX_ReadLog(void* handle, int viaDataSet);
/* Downloads attendance records chosen by a device-defined selector (0: as VX_ReadLog); 1, 0, -1, -2,
 * -100 no memory. */
int VX_ReadLogExt(void* handle, int selector, int viaDataSet);
/* Downloads the operation log; 1, 0 none (or below "Ver 5.04"), -1, -2, -100 no memory. */
int VX_ReadOpLog(void* handle, int viaDataSet);
/* Hands out the next attendance record; 1, 0 no more, -1, -2 download failed. */
int VX_GetLog(void* handle, int* number, unsigned char* verifyMode, unsigned char* state, int* year, int* month,
              int* day, int* hour, int* minute, int* second);
/* VX_GetLog with the work code and reserved value of extended records (0 for compressed ones). */
int VX_GetExtLog(void* handle, int* number, unsigned char* verifyMode, unsigned char* state, int* year, int* month,
                 int* day, int* hour, int* minute, int* second, int* workCode, int* reserved);
/* Hands out the next string-ID attendance record; the user ID is copied with
 * the PIN width as limit (zero-padded, unterminated when as long). 1, 0, -1, -2. */
int VX_SSR_GetLog(void* handle, char* userId, unsigned char* verifyMode, unsigned char* state, int* year,
                  int* month, int* day, int* hour, int* minute, int* second, int* workCode);
/* Hands out the next operation record (parameters: four int32); 1, 0 no more or below "Ver 5.04", -1, -2. */
int VX_GetOpLog(void* handle, int* adminNumber, int* operation, int* parameters, int* year, int* month, int* day,
                int* hour, int* minute, int* second);
/* Reads the device's new real-time records; 1, -1, -2, -100 below "Ver 6.01" or no memory. */
int VX_ReadRTLog(void* handle);
/* Hands out the next real-time record: its user number and up to 36 raw bytes; 1, 0 none, -1. */
int VX_GetRTLog(void* handle, int* number, unsigned char* raw);
/* Reads a whole table into the caller's buffer; its first byte names the kind. 1, -1, -2. */
int VX_ReadData(void* handle, unsigned char* buffer, int size);
/* Clears the attendance log on the device; 1, -1, -2. */
int VX_ClearLogData(void* handle);
/* Clears the operation log on the device; 1, -1, -2. */
int VX_ClearOpLogData(void* handle);
/* Clears all data on the device and drops every download; 1, -1, -2. */
int VX_ClearData(void* handle);
/* Clears one kind of data (low byte 1 to 5) and drops every download; 1, -1, 4 another kind. */
int VX_ClearDataEx(void* handle, int kind);
/* Makes the device reload its data after changes; 1, -1, -2. */
int VX_RefreshData(void* handle);

/* ---- Short messages, user data, work codes, user schedules ---------------- */
/* Message content is 320 bytes on a TFT device, else 60 (raw, no terminator).
 * Deletes give 0 when the device has no such record. */

/* Writes a short message starting at the given time (the year counts modulo 100); 1, -1, -2. */
int VX_SetSMS(void* handle, int number, int tag, int validMinutes, int year, int month, int day, int hour,
              int minute, int second, const unsigned char* content);
/* Reads a short message (full year from 2000); nothing is written on failure. 1, -1, -2. */
int VX_GetSMS(void* handle, int number, int* tag, int* validMinutes, int* year, int* month, int* day, int* hour,
              int* minute, int* second, unsigned char* content);
/* Deletes a short message; 1, 0 none, -1, -2. */
int VX_DeleteSMS(void* handle, int number);
/* Deletes every short message; 1, -1, -2. */
int VX_ClearSMS(void* handle);
/* Links a user to a personal message; the user is its internal number, or the
 * PIN2 when the number is 0. 1, 0 no such PIN2, -1, -2 also when the look-up failed. */
int VX_SetUData(void* handle, int number, int pin2, int message);
/* Removes such a link; 1, 0 no such PIN2 or link, -1, -2. */
int VX_DeleteUData(void* handle, int number, int pin2, int message);
/* VX_SetUData naming the user by its ID text; 1, 0 unknown user, -1, -2 also when the user download failed. */
int VX_SetSsrUData(void* handle, const char* userId, int message);
/* VX_DeleteUData naming the user by its ID text; 1, 0 unknown user or link, -1, -2. */
int VX_DelSsrUData(void* handle, const char* userId, int message);
/* Removes every user-message link; 1, -1, -2. */
int VX_ClearUData(void* handle);
/* Reads a numeric work code; 1, -1, -2 (no output written). */
int VX_GetWorkCode(void* handle, int number, int* code);
/* Writes a numeric work code; 1, -1, -2. */
int VX_SetWorkCode(void* handle, int number, int code);
/* Deletes a numeric work code; 1, 0 none, -1, -2. */
int VX_DeleteWorkCode(void* handle, int number);
/* Deletes every numeric work code; 1, -1, -2. */
int VX_ClearWorkCode(void* handle);
/* String-ID work codes: numbers 0 to 999999999 (4 otherwise); descriptions of
 * at most 24 bytes. Reads 24 description bytes and a terminating zero into a
 * 25-byte area; 1, -1, -2, 4. */
int VX_SSR_GetWorkCode(void* handle, int number, char* description);
/* Writes a string-ID work code; the description is taken up to its terminator
 * (at most 24 bytes, zero-padded). 1, -1, -2, 4. */
int VX_SSR_SetWorkCode(void* handle, int number, const char* description);
/* Deletes a string-ID work code; 1, 0 none, -1, -2, 4. */
int VX_SSR_DeleteWorkCode(void* handle, int number);
/* Deletes every string-ID work code; 1, -1, -2. */
int VX_SSR_ClearWorkCode(void* handle);
/* Starts collecting user schedule blocks for one upload; 1, -1, -2 no memory,
 * -100 below "Ver 5.11". */
int VX_BeginUploadUserSCH(void* handle);
/* One schedule block: a 24-byte header, the entry count and 8 bytes per entry.
 * While collecting it is appended (count 0 to 65535; 4 when the collection
 * would pass 8388608 bytes); otherwise it is sent at once (count 1 to 252,
 * 4 above). 1, -1 null header, null entries for a count above 0, or count 0
 * when sent; -2, 4. */
int VX_UploadUserSCH(void* handle, const unsigned char* header, int count, const unsigned char* entries);
/* Sends the collected blocks as one upload and ends the collection whatever
 * the outcome; 1, -1, -2 (an empty collection stays open), -100 below "Ver 5.11". */
int VX_EndUploadUserSCH(void* handle);
/* Discards the collection; 1, -1. */
int VX_CancelUploadUserSCH(void* handle);

/* ---- Attendance reports ------------------------------------------------- */
/* The report data downloads share the download buffer with the logs: save
 * each data set with VX_SSR_SaveDate right after its download. */

/* Downloads the attendance rules; 1, 0 the device has none, -1, -2. */
int VX_SSR_ReadAttRule(void* handle);
/* Downloads the departments; 1, 0 the device has none, -1, -2. */
int VX_SSR_ReadDPT(void* handle);
/* Downloads the shifts; 1, 0 the device has none, -1, -2. */
int VX_SSR_ReadTurn(void* handle);
/* Writes a downloaded data set to a new file (1 attendance log, 2 users,
 * 3 rules, 4 departments, 5 shifts); 1, 0 nothing to save or another kind,
 * -1, -2 the file cannot be written whole. */
int VX_SSR_SaveDate(void* handle, const char* fileName, int dataKind);
/* Calculates attendance from the saved files for one user ID, or for every
 * user of the connection from its user cursor on when userId is empty, and
 * writes the HTML report of reportKind (1 punches, 2 exceptions, 3 totals;
 * another kind writes no page); 1, 0 no users, -1, -2 user download failed. */
int VX_SSR_OutPutHtml(void* handle, const char* userId, const char* logFile, const char* userFile,
                      const char* departmentFile, const char* shiftFile, int startYear, int startMonth,
                      int startDay, int startHour, int startMinute, int startSecond, int endYear, int endMonth,
                      int endDay, int endHour, int endMinute, int endSecond, const char* outputFile,
                      const char* workDirectory, const char* ruleFile, int reportKind, const char* label);

/* ---- Firmware update, backup and restore, device files, broadcast ---- */
/* Updates the firmware from a text firmware file: 1; -1; -2 refused; 4 file
 * missing, not newer, not for this device or inconsistent (nothing sent). */
int VX_UpdateFirmware(void* handle, const char* fileName);
/* Backs the device's memory image up into a compressed file (gzip): 1; 0
 * nothing to back up; -1; -2; 4 compression failed; -100 no memory or no
 * compression library. */
int VX_BackupData(void* handle, const char* fileName);
/* Restores a compressed backup; the image is checked and uploaded before the
 * device is cleared: 1; 0 clearing refused; -1; -2; 4 file not usable;
 * -100 no memory or no compression library. */
int VX_RestoreData(void* handle, const char* fileName);
/* Backs the device's files up one by one into a file: 1; -1; -2; -4 no memory. */
int VX_BackupDataExt(void* handle, const char* fileName);
/* Restores a file-by-file backup: 1; -1; -2; -4 no memory; 4 file inconsistent
 * (nothing sent). */
int VX_RestoreDataExt(void* handle, const char* fileName);
/* Fetches a device file into the program's directory: 1; -1; -2; -4 no memory. */
int VX_GetCustomFile(void* handle, const char* deviceFileName);
/* Stores a local file (at most 8 MB) on the device under the last part of its
 * path: 1; -1; -2; -4 no memory; 4 no path. */
int VX_PutCustomFile(void* handle, const char* path);
/* Kept for callers; does nothing and returns 1. */
int VX_UploadPhoto(void* handle, const char* fileName);
/* Broadcasts "#VXT*first*second*#" to the local network: 0 sent, -1 failed. */
int VX_SendBroadcastCommand(int value, int first, int second);

#ifdef __cplusplus
}
#endif

#endif
