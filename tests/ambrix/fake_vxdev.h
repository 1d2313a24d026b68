/*
 * Gives tests an IVxDev object whose device methods all funnel into one variadic call template,
 * which writes the method name and every argument into calls, then either returns a scripted
 * failure or fills pointer arguments from outputs and sets the result flag from answers. Tests
 * fill the public maps before handing the object to the code under test and read calls afterwards.
 * Every map is keyed by the exact method name string that each override passes to call. Reference
 * counting only moves a counter, so the object lives as long as whatever owns it. The IDispatch
 * methods expose no type information and turn away every name lookup and late-bound invocation, so
 * only the vtable methods do anything.
 */
#pragma once
// A recording device-access component: every call is written down as
// "Name(arguments)" (by-reference arguments as "&" and their incoming value),
// answers true unless told otherwise, fills its outputs from a script, and can
// fail a call with an error status and a description.
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/automation/errorinfo.h"
#include "platform/automation/runtime.h"
#include "standins/vxkeeper/ivxdev.h"

namespace ambrixtest {

class FakeVxDev final : public IVxDev {
 public:
  // One entry per device call, in the order the calls arrive, written before any failure or output
  // is applied, so a failing call is still recorded. For example, UnlockDoor(1, 5) is stored as
  // "UnlockDoor(1, 5)", and GetDoorState(1, &state) with state at 0 is stored as "GetDoorState(1,
  // &0)". The result pointer is never part of the text.
  std::vector<std::string> calls;
  // Answer of an operation (true when not named).
  std::map<std::string, bool> answers;
  // Values for an operation's outputs, in order; nullopt leaves that output alone.
  std::map<std::string, std::vector<std::optional<std::string>>> outputs;
  // An operation that fails with this status and description (none when empty).
  std::map<std::string, std::pair<HRESULT, std::string>> failures;
  // Starts at 1 for the owning test. QueryInterface and AddRef raise it and Release lowers it, but
  // reaching zero triggers nothing, so a test can check that references are balanced by comparing
  // it with 1.
  ULONG references = 1;

  // IUnknown, IDispatch and IVxDev all resolve to the same IVxDev pointer, and each successful
  // lookup adds one reference. Any other IID returns E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IVxDev) return E_NOINTERFACE;
    *object = static_cast<IVxDev*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  // Only decrements; the object is never deleted here.
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  // A count of zero tells callers there is no type information, which matches GetTypeInfo refusing
  // with E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Name lookup and Invoke both refuse, so code under test has to call the typed methods below
  // rather than dispatch by name.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  // Typical forwarding: the name given to call must match the keys tests use in answers, outputs
  // and failures.
  HRESULT STDMETHODCALLTYPE ConnectNetwork(BSTR IpAddress, LONG PortNo, VARIANT_BOOL* result) override {
    return call("ConnectNetwork", result, IpAddress, PortNo);
  }
  HRESULT STDMETHODCALLTYPE ConnectSerial(LONG CommPort, LONG DeviceNumber, LONG BaudRate,
                                          VARIANT_BOOL* result) override {
    return call("ConnectSerial", result, CommPort, DeviceNumber, BaudRate);
  }
  HRESULT STDMETHODCALLTYPE SetConnectionKey(LONG CommKey, VARIANT_BOOL* result) override {
    return call("SetConnectionKey", result, CommKey);
  }
  HRESULT STDMETHODCALLTYPE PrepareDisconnect(LONG DeviceNumber, VARIANT_BOOL* result) override {
    return call("PrepareDisconnect", result, DeviceNumber);
  }
  // Passes no result flag, so an answers entry for DisconnectDevice is never read; only a failures
  // entry changes what this call returns.
  HRESULT STDMETHODCALLTYPE DisconnectDevice() override { return call("DisconnectDevice", nullptr); }
  // A VARIANT_BOOL argument is recorded as a number, so EnableDevice(1, VARIANT_TRUE) appears as
  // "EnableDevice(1, -1)".
  HRESULT STDMETHODCALLTYPE EnableDevice(LONG DeviceNumber, VARIANT_BOOL Flag, VARIANT_BOOL* result) override {
    return call("EnableDevice", result, DeviceNumber, Flag);
  }
  HRESULT STDMETHODCALLTYPE GetVendor(BSTR* Vendor, VARIANT_BOOL* result) override {
    return call("GetVendor", result, Vendor);
  }
  HRESULT STDMETHODCALLTYPE GetDeviceSN(LONG DeviceNumber, BSTR* SerialNumber, VARIANT_BOOL* result) override {
    return call("GetDeviceSN", result, DeviceNumber, SerialNumber);
  }
  HRESULT STDMETHODCALLTYPE GetDeviceMAC(LONG DeviceNumber, BSTR* MAC, VARIANT_BOOL* result) override {
    return call("GetDeviceMAC", result, DeviceNumber, MAC);
  }
  HRESULT STDMETHODCALLTYPE GetDeviceCode(LONG DeviceNumber, BSTR* DeviceCode, VARIANT_BOOL* result) override {
    return call("GetDeviceCode", result, DeviceNumber, DeviceCode);
  }
  HRESULT STDMETHODCALLTYPE GetComponentVersion(BSTR* Version, VARIANT_BOOL* result) override {
    return call("GetComponentVersion", result, Version);
  }
  HRESULT STDMETHODCALLTYPE GetFirmwareVersion(LONG DeviceNumber, BSTR* FirmwareVersion,
                                               VARIANT_BOOL* result) override {
    return call("GetFirmwareVersion", result, DeviceNumber, FirmwareVersion);
  }
  HRESULT STDMETHODCALLTYPE UpdateFirmware(BSTR FileName, VARIANT_BOOL* result) override {
    return call("UpdateFirmware", result, FileName);
  }
  HRESULT STDMETHODCALLTYPE GetDeviceIP(LONG DeviceNumber, BSTR* IPAddr, VARIANT_BOOL* result) override {
    return call("GetDeviceIP", result, DeviceNumber, IPAddr);
  }
  HRESULT STDMETHODCALLTYPE SetDeviceIP(LONG DeviceNumber, BSTR IPAddr, VARIANT_BOOL* result) override {
    return call("SetDeviceIP", result, DeviceNumber, IPAddr);
  }
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(LONG DeviceNumber, LONG InfoIndex, LONG* Value,
                                          VARIANT_BOOL* result) override {
    return call("GetDeviceInfo", result, DeviceNumber, InfoIndex, Value);
  }
  HRESULT STDMETHODCALLTYPE SetDeviceInfo(LONG DeviceNumber, LONG InfoIndex, LONG Value,
                                          VARIANT_BOOL* result) override {
    return call("SetDeviceInfo", result, DeviceNumber, InfoIndex, Value);
  }
  HRESULT STDMETHODCALLTYPE GetDeviceStatus(LONG DeviceNumber, LONG StatusIndex, LONG* Value,
                                            VARIANT_BOOL* result) override {
    return call("GetDeviceStatus", result, DeviceNumber, StatusIndex, Value);
  }
  HRESULT STDMETHODCALLTYPE SetDeviceCommKey(LONG DeviceNumber, LONG CommKey, VARIANT_BOOL* result) override {
    return call("SetDeviceCommKey", result, DeviceNumber, CommKey);
  }
  HRESULT STDMETHODCALLTYPE GetDeviceTime(LONG DeviceNumber, LONG* Year, LONG* Month, LONG* Day, LONG* Hour,
                                          LONG* Minute, LONG* Second, VARIANT_BOOL* result) override {
    return call("GetDeviceTime", result, DeviceNumber, Year, Month, Day, Hour, Minute, Second);
  }
  HRESULT STDMETHODCALLTYPE SetDeviceTime(LONG DeviceNumber, LONG Year, LONG Month, LONG Day, LONG Hour, LONG Minute,
                                          LONG Second, VARIANT_BOOL* result) override {
    return call("SetDeviceTime", result, DeviceNumber, Year, Month, Day, Hour, Minute, Second);
  }
  HRESULT STDMETHODCALLTYPE SetDeviceTimeLocal(LONG DeviceNumber, VARIANT_BOOL* result) override {
    return call("SetDeviceTimeLocal", result, DeviceNumber);
  }
  HRESULT STDMETHODCALLTYPE UnlockDoor(LONG DeviceNumber, LONG Delay, VARIANT_BOOL* result) override {
    return call("UnlockDoor", result, DeviceNumber, Delay);
  }
  HRESULT STDMETHODCALLTYPE GetDoorState(LONG DeviceNumber, LONG* State, VARIANT_BOOL* result) override {
    return call("GetDoorState", result, DeviceNumber, State);
  }
  HRESULT STDMETHODCALLTYPE GetWiegandFormat(LONG DeviceNumber, BSTR* WiegandFormat, VARIANT_BOOL* result) override {
    return call("GetWiegandFormat", result, DeviceNumber, WiegandFormat);
  }
  HRESULT STDMETHODCALLTYPE SetWiegandFormat(LONG DeviceNumber, BSTR WiegandFormat, VARIANT_BOOL* result) override {
    return call("SetWiegandFormat", result, DeviceNumber, WiegandFormat);
  }
  HRESULT STDMETHODCALLTYPE BackupData(BSTR DataFile, VARIANT_BOOL* result) override {
    return call("BackupData", result, DataFile);
  }
  HRESULT STDMETHODCALLTYPE RestoreData(BSTR DataFile, VARIANT_BOOL* result) override {
    return call("RestoreData", result, DataFile);
  }
  HRESULT STDMETHODCALLTYPE ClearAllData(LONG DeviceNumber, VARIANT_BOOL* result) override {
    return call("ClearAllData", result, DeviceNumber);
  }
  HRESULT STDMETHODCALLTYPE ClearAdministrator(LONG DeviceNumber, VARIANT_BOOL* result) override {
    return call("ClearAdministrator", result, DeviceNumber);
  }
  // The card-number methods pass no result flag either, so answers is ignored for them, but
  // GetCardNumber still takes its CardNumber from the first outputs entry.
  HRESULT STDMETHODCALLTYPE GetCardNumber(LONG Register, LONG* CardNumber) override {
    return call("GetCardNumber", nullptr, Register, CardNumber);
  }
  HRESULT STDMETHODCALLTYPE SetCardNumber(LONG Register, LONG CardNumber) override {
    return call("SetCardNumber", nullptr, Register, CardNumber);
  }
  // Only pointer arguments consume outputs entries, in declaration order. Here Name, Password,
  // Privilege and Enabled take entries 0 to 3, so {"Ann", nullopt, "3"} sets Name and Privilege
  // and leaves Password and Enabled as they came in.
  HRESULT STDMETHODCALLTYPE GetUserInfo(LONG DeviceNumber, LONG EnrollNo, BSTR* Name, BSTR* Password, LONG* Privilege,
                                        VARIANT_BOOL* Enabled, VARIANT_BOOL* result) override {
    return call("GetUserInfo", result, DeviceNumber, EnrollNo, Name, Password, Privilege, Enabled);
  }
  HRESULT STDMETHODCALLTYPE SetUserInfo(LONG DeviceNumber, LONG EnrollNo, BSTR Name, BSTR Password, LONG Privilege,
                                        VARIANT_BOOL Enabled, VARIANT_BOOL* result) override {
    return call("SetUserInfo", result, DeviceNumber, EnrollNo, Name, Password, Privilege, Enabled);
  }
  HRESULT STDMETHODCALLTYPE GetUserTemplate(LONG DeviceNumber, LONG EnrollNo, LONG EnrollId, BSTR* EnrollData,
                                            LONG* Length, VARIANT_BOOL* result) override {
    return call("GetUserTemplate", result, DeviceNumber, EnrollNo, EnrollId, EnrollData, Length);
  }
  HRESULT STDMETHODCALLTYPE SetUserTemplate(LONG DeviceNumber, LONG EnrollNo, LONG EnrollId, BSTR EnrollData,
                                            VARIANT_BOOL* result) override {
    return call("SetUserTemplate", result, DeviceNumber, EnrollNo, EnrollId, EnrollData);
  }
  HRESULT STDMETHODCALLTYPE ReadAllUsers(LONG DeviceNumber, VARIANT_BOOL* result) override {
    return call("ReadAllUsers", result, DeviceNumber);
  }
  HRESULT STDMETHODCALLTYPE GetAllUserInfo(LONG DeviceNumber, LONG* EnrollNo, BSTR* Name, BSTR* Password,
                                           LONG* Privilege, VARIANT_BOOL* Enabled, VARIANT_BOOL* result) override {
    return call("GetAllUserInfo", result, DeviceNumber, EnrollNo, Name, Password, Privilege, Enabled);
  }
  HRESULT STDMETHODCALLTYPE DeleteEnrollData(LONG DeviceNumber, LONG EnrollNo, LONG DeviceNumber2, LONG BackupNumber,
                                             VARIANT_BOOL* result) override {
    return call("DeleteEnrollData", result, DeviceNumber, EnrollNo, DeviceNumber2, BackupNumber);
  }
  HRESULT STDMETHODCALLTYPE DeleteUserTemplate(LONG DeviceNumber, LONG EnrollNo, LONG EnrollId,
                                               VARIANT_BOOL* result) override {
    return call("DeleteUserTemplate", result, DeviceNumber, EnrollNo, EnrollId);
  }
  // Spare is a BYTE pointer, so it takes an outputs entry. A scripted number is cast down to a
  // byte, so "300" arrives as 44.
  HRESULT STDMETHODCALLTYPE GetUserVerType(LONG DeviceNumber, LONG EnrollNo, LONG* VerType, BYTE* Spare,
                                           VARIANT_BOOL* result) override {
    return call("GetUserVerType", result, DeviceNumber, EnrollNo, VerType, Spare);
  }
  HRESULT STDMETHODCALLTYPE SetUserVerType(LONG DeviceNumber, LONG EnrollNo, LONG VerType, BYTE* Spare,
                                           VARIANT_BOOL* result) override {
    return call("SetUserVerType", result, DeviceNumber, EnrollNo, VerType, Spare);
  }
  HRESULT STDMETHODCALLTYPE GetUserGroup(LONG DeviceNumber, LONG EnrollNo, LONG* UserGroup,
                                         VARIANT_BOOL* result) override {
    return call("GetUserGroup", result, DeviceNumber, EnrollNo, UserGroup);
  }
  HRESULT STDMETHODCALLTYPE SetUserGroup(LONG DeviceNumber, LONG EnrollNo, LONG UserGroup,
                                         VARIANT_BOOL* result) override {
    return call("SetUserGroup", result, DeviceNumber, EnrollNo, UserGroup);
  }
  HRESULT STDMETHODCALLTYPE GetUserTimezone(LONG DeviceNumber, LONG EnrollNo, BSTR* Timezone,
                                            VARIANT_BOOL* result) override {
    return call("GetUserTimezone", result, DeviceNumber, EnrollNo, Timezone);
  }
  HRESULT STDMETHODCALLTYPE SetUserTimezone(LONG DeviceNumber, LONG EnrollNo, BSTR Timezone,
                                            VARIANT_BOOL* result) override {
    return call("SetUserTimezone", result, DeviceNumber, EnrollNo, Timezone);
  }
  HRESULT STDMETHODCALLTYPE GetGroupTimezone(LONG DeviceNumber, LONG GroupId, BSTR* Timezone,
                                             VARIANT_BOOL* result) override {
    return call("GetGroupTimezone", result, DeviceNumber, GroupId, Timezone);
  }
  HRESULT STDMETHODCALLTYPE SetGroupTimezone(LONG DeviceNumber, LONG GroupId, BSTR Timezone,
                                             VARIANT_BOOL* result) override {
    return call("SetGroupTimezone", result, DeviceNumber, GroupId, Timezone);
  }
  HRESULT STDMETHODCALLTYPE GetTimezoneInfo(LONG DeviceNumber, LONG TimezoneId, BSTR* TimezoneInfo,
                                            VARIANT_BOOL* result) override {
    return call("GetTimezoneInfo", result, DeviceNumber, TimezoneId, TimezoneInfo);
  }
  HRESULT STDMETHODCALLTYPE SetTimezoneInfo(LONG DeviceNumber, LONG TimezoneId, BSTR TimezoneInfo,
                                            VARIANT_BOOL* result) override {
    return call("SetTimezoneInfo", result, DeviceNumber, TimezoneId, TimezoneInfo);
  }
  HRESULT STDMETHODCALLTYPE GetUnlockGroup(LONG DeviceNumber, BSTR* UnlockGroup, VARIANT_BOOL* result) override {
    return call("GetUnlockGroup", result, DeviceNumber, UnlockGroup);
  }
  HRESULT STDMETHODCALLTYPE SetUnlockGroup(LONG DeviceNumber, BSTR UnlockGroup, VARIANT_BOOL* result) override {
    return call("SetUnlockGroup", result, DeviceNumber, UnlockGroup);
  }
  HRESULT STDMETHODCALLTYPE ReadGeneralLogs(LONG DeviceNumber, VARIANT_BOOL* result) override {
    return call("ReadGeneralLogs", result, DeviceNumber);
  }
  // Eleven pointer outputs follow DeviceNumber, so a script for this record needs up to eleven
  // entries in this order. Entries beyond the vector's end leave the remaining outputs untouched.
  HRESULT STDMETHODCALLTYPE GetGeneralLogRecord(LONG DeviceNumber, LONG* EnrollNo, LONG* VerifyMode, LONG* InOutMode,
                                                LONG* Year, LONG* Month, LONG* Day, LONG* Hour, LONG* Minute,
                                                LONG* Second, LONG* WorkCode, LONG* Reserved,
                                                VARIANT_BOOL* result) override {
    return call("GetGeneralLogRecord", result, DeviceNumber, EnrollNo, VerifyMode, InOutMode, Year, Month, Day, Hour,
                Minute, Second, WorkCode, Reserved);
  }
  HRESULT STDMETHODCALLTYPE SSR_GetGeneralLogRecord(LONG DeviceNumber, BSTR* EnrollNo, LONG* VerifyMode,
                                                    LONG* InOutMode, LONG* Year, LONG* Month, LONG* Day, LONG* Hour,
                                                    LONG* Minute, LONG* Second, LONG* WorkCode,
                                                    VARIANT_BOOL* result) override {
    return call("SSR_GetGeneralLogRecord", result, DeviceNumber, EnrollNo, VerifyMode, InOutMode, Year, Month, Day,
                Hour, Minute, Second, WorkCode);
  }
  HRESULT STDMETHODCALLTYPE DeleteGeneralLog(LONG DeviceNumber, VARIANT_BOOL* result) override {
    return call("DeleteGeneralLog", result, DeviceNumber);
  }
  HRESULT STDMETHODCALLTYPE ReadSuperLogs(LONG DeviceNumber, VARIANT_BOOL* result) override {
    return call("ReadSuperLogs", result, DeviceNumber);
  }
  HRESULT STDMETHODCALLTYPE GetSuperLogRecord(LONG DeviceNumber, LONG* MachineNumber, LONG* Admin, LONG* Parameter4,
                                              LONG* Parameter1, LONG* Parameter2, LONG* Operation, LONG* Parameter3,
                                              LONG* Year, LONG* Month, LONG* Day, LONG* Hour, LONG* Minute,
                                              VARIANT_BOOL* result) override {
    return call("GetSuperLogRecord", result, DeviceNumber, MachineNumber, Admin, Parameter4, Parameter1, Parameter2,
                Operation, Parameter3, Year, Month, Day, Hour, Minute);
  }
  HRESULT STDMETHODCALLTYPE DeleteSuperLog(LONG DeviceNumber, VARIANT_BOOL* result) override {
    return call("DeleteSuperLog", result, DeviceNumber);
  }
  HRESULT STDMETHODCALLTYPE GetSMS(LONG DeviceNumber, LONG Id, LONG* Tag, LONG* ValidMinutes, BSTR* StartTime,
                                   BSTR* Content, VARIANT_BOOL* result) override {
    return call("GetSMS", result, DeviceNumber, Id, Tag, ValidMinutes, StartTime, Content);
  }
  HRESULT STDMETHODCALLTYPE SetSMS(LONG DeviceNumber, LONG Id, LONG Tag, LONG ValidMinutes, BSTR StartTime,
                                   BSTR Content, VARIANT_BOOL* result) override {
    return call("SetSMS", result, DeviceNumber, Id, Tag, ValidMinutes, StartTime, Content);
  }
  HRESULT STDMETHODCALLTYPE SetUserSMS(LONG DeviceNumber, LONG EnrollNo, LONG Id, VARIANT_BOOL* result) override {
    return call("SetUserSMS", result, DeviceNumber, EnrollNo, Id);
  }
  HRESULT STDMETHODCALLTYPE DeleteSMS(LONG DeviceNumber, LONG Id, VARIANT_BOOL* result) override {
    return call("DeleteSMS", result, DeviceNumber, Id);
  }
  HRESULT STDMETHODCALLTYPE DeleteUserSMS(LONG DeviceNumber, LONG EnrollNo, LONG Id, VARIANT_BOOL* result) override {
    return call("DeleteUserSMS", result, DeviceNumber, EnrollNo, Id);
  }
  HRESULT STDMETHODCALLTYPE ClearSMS(LONG DeviceNumber, VARIANT_BOOL* result) override {
    return call("ClearSMS", result, DeviceNumber);
  }
  HRESULT STDMETHODCALLTYPE ClearUserSMS(LONG DeviceNumber, VARIANT_BOOL* result) override {
    return call("ClearUserSMS", result, DeviceNumber);
  }
  HRESULT STDMETHODCALLTYPE SSR_GetAllUserInfo(LONG DeviceNumber, BSTR* EnrollNo, BSTR* Name, BSTR* Password,
                                               LONG* Privilege, VARIANT_BOOL* Enabled, VARIANT_BOOL* result) override {
    return call("SSR_GetAllUserInfo", result, DeviceNumber, EnrollNo, Name, Password, Privilege, Enabled);
  }
  // EnrollNo is a BSTR passed by value, so it is recorded in quotes but consumes no outputs entry.
  // Name is therefore the first scripted output.
  HRESULT STDMETHODCALLTYPE SSR_GetUserInfo(LONG DeviceNumber, BSTR EnrollNo, BSTR* Name, BSTR* Password,
                                            LONG* Privilege, VARIANT_BOOL* Enabled, VARIANT_BOOL* result) override {
    return call("SSR_GetUserInfo", result, DeviceNumber, EnrollNo, Name, Password, Privilege, Enabled);
  }
  HRESULT STDMETHODCALLTYPE SSR_SetUserInfo(LONG DeviceNumber, BSTR EnrollNo, BSTR Name, BSTR Password, LONG Privilege,
                                            VARIANT_BOOL Enabled, VARIANT_BOOL* result) override {
    return call("SSR_SetUserInfo", result, DeviceNumber, EnrollNo, Name, Password, Privilege, Enabled);
  }
  HRESULT STDMETHODCALLTYPE SSR_GetUserTemplate(LONG DeviceNumber, BSTR EnrollNo, LONG EnrollId, BSTR* EnrollData,
                                                LONG* Length, VARIANT_BOOL* result) override {
    return call("SSR_GetUserTemplate", result, DeviceNumber, EnrollNo, EnrollId, EnrollData, Length);
  }
  HRESULT STDMETHODCALLTYPE SSR_SetUserTemplate(LONG DeviceNumber, BSTR EnrollNo, LONG EnrollId, BSTR EnrollData,
                                                VARIANT_BOOL* result) override {
    return call("SSR_SetUserTemplate", result, DeviceNumber, EnrollNo, EnrollId, EnrollData);
  }
  HRESULT STDMETHODCALLTYPE SSR_DeleteEnrollData(LONG DeviceNumber, BSTR EnrollNo, LONG BackupNumber,
                                                 VARIANT_BOOL* result) override {
    return call("SSR_DeleteEnrollData", result, DeviceNumber, EnrollNo, BackupNumber);
  }
  HRESULT STDMETHODCALLTYPE SSR_DeleteUserTemplate(LONG DeviceNumber, BSTR EnrollNo, LONG EnrollId,
                                                   VARIANT_BOOL* result) override {
    return call("SSR_DeleteUserTemplate", result, DeviceNumber, EnrollNo, EnrollId);
  }
  HRESULT STDMETHODCALLTYPE SSR_SetUnLockGroup(LONG DeviceNumber, LONG CombNo, LONG Group1, LONG Group2, LONG Group3,
                                               LONG Group4, LONG Group5, VARIANT_BOOL* result) override {
    return call("SSR_SetUnLockGroup", result, DeviceNumber, CombNo, Group1, Group2, Group3, Group4, Group5);
  }
  HRESULT STDMETHODCALLTYPE SSR_GetUnlockGroup(LONG DeviceNumber, LONG CombNo, LONG* Group1, LONG* Group2, LONG* Group3,
                                               LONG* Group4, LONG* Group5, VARIANT_BOOL* result) override {
    return call("SSR_GetUnlockGroup", result, DeviceNumber, CombNo, Group1, Group2, Group3, Group4, Group5);
  }
  HRESULT STDMETHODCALLTYPE SSR_SetGroupTimeZone(LONG DeviceNumber, LONG GroupNo, LONG TZ1, LONG TZ2, LONG TZ3,
                                                 LONG ValidHoliday, LONG VerType, VARIANT_BOOL* result) override {
    return call("SSR_SetGroupTimeZone", result, DeviceNumber, GroupNo, TZ1, TZ2, TZ3, ValidHoliday, VerType);
  }
  HRESULT STDMETHODCALLTYPE SSR_GetGroupTimeZone(LONG DeviceNumber, LONG GroupId, LONG* TZ1, LONG* TZ2, LONG* TZ3,
                                                 LONG* ValidHoliday, LONG* VerType, VARIANT_BOOL* result) override {
    return call("SSR_GetGroupTimeZone", result, DeviceNumber, GroupId, TZ1, TZ2, TZ3, ValidHoliday, VerType);
  }
  HRESULT STDMETHODCALLTYPE SSR_SetHoliday(LONG DeviceNumber, LONG HolidayId, LONG BeginMonth, LONG BeginDay,
                                           LONG EndMonth, LONG EndDay, LONG TZgrp, VARIANT_BOOL* result) override {
    return call("SSR_SetHoliday", result, DeviceNumber, HolidayId, BeginMonth, BeginDay, EndMonth, EndDay, TZgrp);
  }
  HRESULT STDMETHODCALLTYPE SSR_GetHoliday(LONG DeviceNumber, LONG HolidayId, LONG* BeginMonth, LONG* BeginDay,
                                           LONG* EndMonth, LONG* EndDay, LONG* TZgrp, VARIANT_BOOL* result) override {
    return call("SSR_GetHoliday", result, DeviceNumber, HolidayId, BeginMonth, BeginDay, EndMonth, EndDay, TZgrp);
  }
  HRESULT STDMETHODCALLTYPE SSR_SetUserSMS(LONG DeviceNumber, BSTR EnrollNo, LONG Id, VARIANT_BOOL* result) override {
    return call("SSR_SetUserSMS", result, DeviceNumber, EnrollNo, Id);
  }
  HRESULT STDMETHODCALLTYPE SSR_DeleteUserSMS(LONG DeviceNumber, BSTR EnrollNo, LONG Id,
                                              VARIANT_BOOL* result) override {
    return call("SSR_DeleteUserSMS", result, DeviceNumber, EnrollNo, Id);
  }
  HRESULT STDMETHODCALLTYPE SSR_GetWorkCode(LONG WorkId, BSTR* WorkDesc, VARIANT_BOOL* result) override {
    return call("SSR_GetWorkCode", result, WorkId, WorkDesc);
  }
  HRESULT STDMETHODCALLTYPE SSR_SetWorkCode(LONG WorkId, BSTR WorkDesc, VARIANT_BOOL* result) override {
    return call("SSR_SetWorkCode", result, WorkId, WorkDesc);
  }
  HRESULT STDMETHODCALLTYPE SSR_DeleteWorkCode(LONG WorkId, VARIANT_BOOL* result) override {
    return call("SSR_DeleteWorkCode", result, WorkId);
  }
  // With no arguments the fold expressions in call expand to nothing, so the record reads
  // "SSR_ClearWorkCode()".
  HRESULT STDMETHODCALLTYPE SSR_ClearWorkCode(VARIANT_BOOL* result) override {
    return call("SSR_ClearWorkCode", result);
  }
  HRESULT STDMETHODCALLTYPE FinishWorkCodeChange(VARIANT_BOOL* result) override {
    return call("FinishWorkCodeChange", result);
  }
  HRESULT STDMETHODCALLTYPE ConvertFPToOFIS(BSTR EnrollData1, BSTR* EnrollData2, LONG* EnrollSize,
                                            VARIANT_BOOL* result) override {
    return call("ConvertFPToOFIS", result, EnrollData1, EnrollData2, EnrollSize);
  }
  HRESULT STDMETHODCALLTYPE ConvertFPToFT(BSTR EnrollData1, BSTR* EnrollData2, LONG* EnrollSize,
                                          VARIANT_BOOL* result) override {
    return call("ConvertFPToFT", result, EnrollData1, EnrollData2, EnrollSize);
  }

 private:
  // A cursor over one method's script for the length of a single call. values is null when the
  // method has no script, and take then always returns nullptr, so no output changes. A nullopt
  // entry still advances next, which is how a script skips one output and sets a later one.
  struct Outputs {
    const std::vector<std::optional<std::string>>* values;
    std::size_t next = 0;
    const std::optional<std::string>* take() {
      return values != nullptr && next < values->size() ? &(*values)[next++] : nullptr;
    }
  };
  // Built by appending: GCC 12 warns wrongly about "&" + std::string.
  static std::string reference(const std::string& value) {
    // Marks by-reference arguments in the record so they can be told apart from by-value ones; 42
    // becomes "&42".
    std::string text = "&";
    text += value;
    return text;
  }
  static std::string show(LONG v) { return std::to_string(v); }
  // VARIANT_BOOL is a short and separate from LONG, so it needs its own overload; true prints as
  // -1 and false as 0.
  static std::string show(VARIANT_BOOL v) { return std::to_string(v); }
  // Text is converted to ANSI and wrapped in double quotes, so Overtime is recorded as "Overtime"
  // with its quotes.
  static std::string show(BSTR v) {
    std::string text = "\"";
    text += vxa::toAnsi(v);
    text += '"';
    return text;
  }
  // The pointer overloads read through the pointer to record the value the caller passed in, so
  // every output pointer must be non-null when the method is called.
  static std::string show(LONG* v) { return reference(std::to_string(*v)); }
  // std::to_string promotes the byte to an integer, so a byte of 65 prints as "&65" rather than as
  // a character.
  static std::string show(BYTE* v) { return reference(std::to_string(*v)); }
  static std::string show(VARIANT_BOOL* v) { return reference(std::to_string(*v)); }
  // Reuses the BSTR overload, giving a form such as &"Ann" for an incoming text.
  static std::string show(BSTR* v) { return reference(show(*v)); }
  // By-value arguments such as LONG and VARIANT_BOOL land here and take no script entry.
  template <class T>
  static void fill(T, Outputs&) {}
  // A BSTR passed by value is an OLECHAR pointer, so it also selects this overload with T as
  // OLECHAR. The check below is therefore what stops it from consuming an entry meant for a later
  // output.
  template <class T>
  static void fill(T* target, Outputs& out) {
    if constexpr (std::is_same_v<T, OLECHAR>) return;  // a text passed by value
    const auto* value = out.take();
    // A missing script, a used-up script or a nullopt entry leaves the caller's value as it was.
    if (value == nullptr || !*value) return;
    if constexpr (std::is_same_v<T, BSTR>) {
      // The incoming string is freed before the new one replaces it, so the caller must pass
      // either null, which SysFreeString ignores, or a BSTR it is willing to give up.
      SysFreeString(*target);
      *target = vxa::ansiToBstr(**value);
    } else {
      *target = static_cast<T>(std::stol(**value));
    }
  }

  // Shared body of every device method, with arguments in declaration order. It records the call,
  // checks failures, applies outputs and then answers, in that order. A failure therefore returns
  // before any output or the result flag is touched.
  template <class... A>
  HRESULT call(const char* name, VARIANT_BOOL* result, A... args) {
    std::string line = std::string(name) + "(";
    // Stays unused when a method has no arguments, because the fold then expands to nothing.
    [[maybe_unused]] const char* separator = "";
    ((line += separator, line += show(args), separator = ", "), ...);
    calls.push_back(line + ")");
    if (const auto f = failures.find(name); f != failures.end()) {
      // An empty description skips the error text but still returns the scripted status. Otherwise
      // the text is converted from UTF-8 and passed with the source IVxDev to
      // vxa::setErrorDescription.
      if (!f->second.second.empty()) vxa::setErrorDescription(OLESTR("IVxDev"), vxa::fromUtf8(f->second.second));
      return f->second.first;
    }
    const auto script = outputs.find(name);
    [[maybe_unused]] Outputs out{script != outputs.end() ? &script->second : nullptr};
    (fill(args, out), ...);
    // Null for DisconnectDevice and the card-number methods. Otherwise the flag is VARIANT_TRUE
    // unless answers holds false for this name.
    if (result != nullptr) {
      const auto a = answers.find(name);
      *result = a == answers.end() || a->second ? VARIANT_TRUE : VARIANT_FALSE;
    }
    // S_OK comes back even when the answer is false, so a refusal is reported only through the
    // flag, while the HRESULT is reserved for scripted failures.
    return S_OK;
  }
};

}  // namespace ambrixtest
