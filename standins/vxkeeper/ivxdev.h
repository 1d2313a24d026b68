#pragma once
// IVxDev: the dual interface of the device-access component "vxkeeper.VXDEV".
//
// Every operation returns an HRESULT: a failure inside the component (a null
// output, text that cannot be converted, no memory) is an error status with a
// description; otherwise S_OK, and the operation's answer comes back through
// its final VARIANT_BOOL* (VARIANT_TRUE: done, outputs filled; VARIANT_FALSE:
// not done). DisconnectDevice and SetCardNumber answer with the status alone;
// GetCardNumber hands back the card number in place of an answer.
//
// Per-device operations take the device number first. Text is automation text
// (BSTR); by-reference text is in/out: the incoming text is freed and replaced.
// Templates travel as Base64 text of their bytes. Time-zone lists are "a:b:c"
// (an empty field: none; "::" the user follows its group's zones). Times of a
// short message are "YYYY-MM-DD hh:mm:ss".
#include "platform/automation/automation.h"

// {6B1D0F52-3C7A-4E19-9A2B-5D84C0E7F311}
inline constexpr IID IID_IVxDev = {0x6B1D0F52, 0x3C7A, 0x4E19, {0x9A, 0x2B, 0x5D, 0x84, 0xC0, 0xE7, 0xF3, 0x11}};
// {6B1D0F53-3C7A-4E19-9A2B-5D84C0E7F311}: the class registered as "vxkeeper.VXDEV".
inline constexpr CLSID CLSID_VxDev = {0x6B1D0F53, 0x3C7A, 0x4E19, {0x9A, 0x2B, 0x5D, 0x84, 0xC0, 0xE7, 0xF3, 0x11}};

struct IVxDev : IDispatch {
  // ---- links ----
  virtual HRESULT STDMETHODCALLTYPE ConnectNetwork(BSTR IpAddress, LONG PortNo, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConnectSerial(LONG CommPort, LONG DeviceNumber, LONG BaudRate,
                                                  VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetConnectionKey(LONG CommKey, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE PrepareDisconnect(LONG DeviceNumber, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE DisconnectDevice() = 0;

  // ---- device control and information ----
  virtual HRESULT STDMETHODCALLTYPE EnableDevice(LONG DeviceNumber, VARIANT_BOOL Flag, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVendor(BSTR* Vendor, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceSN(LONG DeviceNumber, BSTR* SerialNumber, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceMAC(LONG DeviceNumber, BSTR* MAC, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceCode(LONG DeviceNumber, BSTR* DeviceCode, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetComponentVersion(BSTR* Version, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFirmwareVersion(LONG DeviceNumber, BSTR* FirmwareVersion,
                                                       VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE UpdateFirmware(BSTR FileName, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceIP(LONG DeviceNumber, BSTR* IPAddr, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDeviceIP(LONG DeviceNumber, BSTR IPAddr, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceInfo(LONG DeviceNumber, LONG InfoIndex, LONG* Value,
                                                  VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDeviceInfo(LONG DeviceNumber, LONG InfoIndex, LONG Value,
                                                  VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceStatus(LONG DeviceNumber, LONG StatusIndex, LONG* Value,
                                                    VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDeviceCommKey(LONG DeviceNumber, LONG CommKey, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceTime(LONG DeviceNumber, LONG* Year, LONG* Month, LONG* Day, LONG* Hour,
                                                  LONG* Minute, LONG* Second, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDeviceTime(LONG DeviceNumber, LONG Year, LONG Month, LONG Day, LONG Hour,
                                                  LONG Minute, LONG Second, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDeviceTimeLocal(LONG DeviceNumber, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockDoor(LONG DeviceNumber, LONG Delay, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDoorState(LONG DeviceNumber, LONG* State, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWiegandFormat(LONG DeviceNumber, BSTR* WiegandFormat, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWiegandFormat(LONG DeviceNumber, BSTR WiegandFormat, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE BackupData(BSTR DataFile, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE RestoreData(BSTR DataFile, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearAllData(LONG DeviceNumber, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearAdministrator(LONG DeviceNumber, VARIANT_BOOL* result) = 0;

  // ---- users and templates, numeric user numbers ----
  // The card register: user getters leave the card of the user they read in
  // it, user setters send the card it holds. Register 0 is the only one.
  virtual HRESULT STDMETHODCALLTYPE GetCardNumber(LONG Register, LONG* CardNumber) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCardNumber(LONG Register, LONG CardNumber) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUserInfo(LONG DeviceNumber, LONG EnrollNo, BSTR* Name, BSTR* Password,
                                                LONG* Privilege, VARIANT_BOOL* Enabled, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUserInfo(LONG DeviceNumber, LONG EnrollNo, BSTR Name, BSTR Password,
                                                LONG Privilege, VARIANT_BOOL Enabled, VARIANT_BOOL* result) = 0;
  // Length receives the template's length in bytes.
  virtual HRESULT STDMETHODCALLTYPE GetUserTemplate(LONG DeviceNumber, LONG EnrollNo, LONG EnrollId, BSTR* EnrollData,
                                                    LONG* Length, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUserTemplate(LONG DeviceNumber, LONG EnrollNo, LONG EnrollId, BSTR EnrollData,
                                                    VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadAllUsers(LONG DeviceNumber, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAllUserInfo(LONG DeviceNumber, LONG* EnrollNo, BSTR* Name, BSTR* Password,
                                                   LONG* Privilege, VARIANT_BOOL* Enabled, VARIANT_BOOL* result) = 0;
  // Backup number 12 deletes the whole user, 0 to 9 one finger's template.
  virtual HRESULT STDMETHODCALLTYPE DeleteEnrollData(LONG DeviceNumber, LONG EnrollNo, LONG DeviceNumber2,
                                                     LONG BackupNumber, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteUserTemplate(LONG DeviceNumber, LONG EnrollNo, LONG EnrollId,
                                                       VARIANT_BOOL* result) = 0;
  // The verification type is the device's extended value of the user; Spare is unused.
  virtual HRESULT STDMETHODCALLTYPE GetUserVerType(LONG DeviceNumber, LONG EnrollNo, LONG* VerType, BYTE* Spare,
                                                   VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUserVerType(LONG DeviceNumber, LONG EnrollNo, LONG VerType, BYTE* Spare,
                                                   VARIANT_BOOL* result) = 0;

  // ---- access control ----
  virtual HRESULT STDMETHODCALLTYPE GetUserGroup(LONG DeviceNumber, LONG EnrollNo, LONG* UserGroup,
                                                 VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUserGroup(LONG DeviceNumber, LONG EnrollNo, LONG UserGroup,
                                                 VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUserTimezone(LONG DeviceNumber, LONG EnrollNo, BSTR* Timezone,
                                                    VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUserTimezone(LONG DeviceNumber, LONG EnrollNo, BSTR Timezone,
                                                    VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGroupTimezone(LONG DeviceNumber, LONG GroupId, BSTR* Timezone,
                                                     VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetGroupTimezone(LONG DeviceNumber, LONG GroupId, BSTR Timezone,
                                                     VARIANT_BOOL* result) = 0;
  // A weekly time zone: 7 days of 8 digits (start hour, minute, end hour, minute).
  virtual HRESULT STDMETHODCALLTYPE GetTimezoneInfo(LONG DeviceNumber, LONG TimezoneId, BSTR* TimezoneInfo,
                                                    VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTimezoneInfo(LONG DeviceNumber, LONG TimezoneId, BSTR TimezoneInfo,
                                                    VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUnlockGroup(LONG DeviceNumber, BSTR* UnlockGroup, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUnlockGroup(LONG DeviceNumber, BSTR UnlockGroup, VARIANT_BOOL* result) = 0;

  // ---- logs ----
  // The record getters answer false at the end of the records. The SDK also
  // answers "nothing" for a record the device marked to skip; such a record
  // ends the walk here as well.
  virtual HRESULT STDMETHODCALLTYPE ReadGeneralLogs(LONG DeviceNumber, VARIANT_BOOL* result) = 0;
  // Reserved receives the record's reserved value (0 for compressed records).
  virtual HRESULT STDMETHODCALLTYPE GetGeneralLogRecord(LONG DeviceNumber, LONG* EnrollNo, LONG* VerifyMode,
                                                        LONG* InOutMode, LONG* Year, LONG* Month, LONG* Day, LONG* Hour,
                                                        LONG* Minute, LONG* Second, LONG* WorkCode, LONG* Reserved,
                                                        VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SSR_GetGeneralLogRecord(LONG DeviceNumber, BSTR* EnrollNo, LONG* VerifyMode,
                                                            LONG* InOutMode, LONG* Year, LONG* Month, LONG* Day,
                                                            LONG* Hour, LONG* Minute, LONG* Second, LONG* WorkCode,
                                                            VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteGeneralLog(LONG DeviceNumber, VARIANT_BOOL* result) = 0;
  // Operation records. MachineNumber receives the device number; the record
  // gives its administrator, its four parameters, the operation and the time
  // to the minute.
  virtual HRESULT STDMETHODCALLTYPE ReadSuperLogs(LONG DeviceNumber, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSuperLogRecord(LONG DeviceNumber, LONG* MachineNumber, LONG* Admin,
                                                      LONG* Parameter4, LONG* Parameter1, LONG* Parameter2,
                                                      LONG* Operation, LONG* Parameter3, LONG* Year, LONG* Month,
                                                      LONG* Day, LONG* Hour, LONG* Minute, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteSuperLog(LONG DeviceNumber, VARIANT_BOOL* result) = 0;

  // ---- short messages ----
  virtual HRESULT STDMETHODCALLTYPE GetSMS(LONG DeviceNumber, LONG Id, LONG* Tag, LONG* ValidMinutes, BSTR* StartTime,
                                           BSTR* Content, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSMS(LONG DeviceNumber, LONG Id, LONG Tag, LONG ValidMinutes, BSTR StartTime,
                                           BSTR Content, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUserSMS(LONG DeviceNumber, LONG EnrollNo, LONG Id, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteSMS(LONG DeviceNumber, LONG Id, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteUserSMS(LONG DeviceNumber, LONG EnrollNo, LONG Id, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearSMS(LONG DeviceNumber, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearUserSMS(LONG DeviceNumber, VARIANT_BOOL* result) = 0;

  // ---- text user numbers ----
  virtual HRESULT STDMETHODCALLTYPE SSR_GetAllUserInfo(LONG DeviceNumber, BSTR* EnrollNo, BSTR* Name, BSTR* Password,
                                                       LONG* Privilege, VARIANT_BOOL* Enabled,
                                                       VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SSR_GetUserInfo(LONG DeviceNumber, BSTR EnrollNo, BSTR* Name, BSTR* Password,
                                                    LONG* Privilege, VARIANT_BOOL* Enabled, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SSR_SetUserInfo(LONG DeviceNumber, BSTR EnrollNo, BSTR Name, BSTR Password,
                                                    LONG Privilege, VARIANT_BOOL Enabled, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SSR_GetUserTemplate(LONG DeviceNumber, BSTR EnrollNo, LONG EnrollId,
                                                        BSTR* EnrollData, LONG* Length, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SSR_SetUserTemplate(LONG DeviceNumber, BSTR EnrollNo, LONG EnrollId,
                                                        BSTR EnrollData, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SSR_DeleteEnrollData(LONG DeviceNumber, BSTR EnrollNo, LONG BackupNumber,
                                                         VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SSR_DeleteUserTemplate(LONG DeviceNumber, BSTR EnrollNo, LONG EnrollId,
                                                           VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SSR_SetUnLockGroup(LONG DeviceNumber, LONG CombNo, LONG Group1, LONG Group2,
                                                       LONG Group3, LONG Group4, LONG Group5, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SSR_GetUnlockGroup(LONG DeviceNumber, LONG CombNo, LONG* Group1, LONG* Group2,
                                                       LONG* Group3, LONG* Group4, LONG* Group5,
                                                       VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SSR_SetGroupTimeZone(LONG DeviceNumber, LONG GroupNo, LONG TZ1, LONG TZ2, LONG TZ3,
                                                         LONG ValidHoliday, LONG VerType, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SSR_GetGroupTimeZone(LONG DeviceNumber, LONG GroupId, LONG* TZ1, LONG* TZ2,
                                                         LONG* TZ3, LONG* ValidHoliday, LONG* VerType,
                                                         VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SSR_SetHoliday(LONG DeviceNumber, LONG HolidayId, LONG BeginMonth, LONG BeginDay,
                                                   LONG EndMonth, LONG EndDay, LONG TZgrp, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SSR_GetHoliday(LONG DeviceNumber, LONG HolidayId, LONG* BeginMonth, LONG* BeginDay,
                                                   LONG* EndMonth, LONG* EndDay, LONG* TZgrp, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SSR_SetUserSMS(LONG DeviceNumber, BSTR EnrollNo, LONG Id, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SSR_DeleteUserSMS(LONG DeviceNumber, BSTR EnrollNo, LONG Id,
                                                      VARIANT_BOOL* result) = 0;

  // ---- work codes (on the current link) ----
  virtual HRESULT STDMETHODCALLTYPE SSR_GetWorkCode(LONG WorkId, BSTR* WorkDesc, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SSR_SetWorkCode(LONG WorkId, BSTR WorkDesc, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SSR_DeleteWorkCode(LONG WorkId, VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE SSR_ClearWorkCode(VARIANT_BOOL* result) = 0;
  // Makes the device take up the changed work codes.
  virtual HRESULT STDMETHODCALLTYPE FinishWorkCodeChange(VARIANT_BOOL* result) = 0;

  // ---- templates without a device ----
  // OFIS: the range form; FT: the token form. Size receives the result's length.
  virtual HRESULT STDMETHODCALLTYPE ConvertFPToOFIS(BSTR EnrollData1, BSTR* EnrollData2, LONG* EnrollSize,
                                                    VARIANT_BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConvertFPToFT(BSTR EnrollData1, BSTR* EnrollData2, LONG* EnrollSize,
                                                  VARIANT_BOOL* result) = 0;
};
