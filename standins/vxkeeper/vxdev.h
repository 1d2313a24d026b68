/*
 * Declares the COM object behind IVxDev: IUnknown reference counting, an IDispatch that declines
 * late binding, and the device operations. Most operations give their answer through a trailing
 * VARIANT_BOOL* result, while the HRESULT carries the call's own status. The private templates
 * answer, onDevice and onCurrent wrap an operation body in that convention. Link state sits in
 * links_: onDevice reaches it by device number, and byPin2 asks it for a handle's pin width. The
 * reference count begins at one, and the object cannot be copied.
 */
#pragma once
// The device-access component: IVxDev on the SDK's exported functions.
#include <atomic>
#include <string>

#include "links.h"
#include "standins/vxkeeper/ivxdev.h"

namespace vxkeeper {

// Objects and locks alive in the module, for DllCanUnloadNow.
std::atomic<long>& liveCount();

// Final, so nothing derives from it, and each IVxDev member behaves exactly as the override
// declared here.
class VxDev final : public IVxDev {
 public:
  VxDev();
  ~VxDev();
  // Copying is deleted because the object is shared through its reference count; a copy would
  // carry a second count and a second links_.
  VxDev(const VxDev&) = delete;
  VxDev& operator=(const VxDev&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  // The count for AddRef and Release lives in references_ below, which is atomic, so AddRef and
  // Release calls from different threads do not lose updates.
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IDispatch: callers use the interface's table; late binding is not offered.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* excepInfo, UINT* argErr) override;

  // ConnectNetwork takes the address as BSTR text and the port as a LONG. Unlike ConnectSerial it
  // names no DeviceNumber, and both answer through result.
  HRESULT STDMETHODCALLTYPE ConnectNetwork(BSTR IpAddress, LONG PortNo, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE ConnectSerial(LONG CommPort, LONG DeviceNumber, LONG BaudRate,
                                          VARIANT_BOOL* result) override;
  // Takes no device number, unlike SetDeviceCommKey further down, which sets a key for a given
  // DeviceNumber.
  HRESULT STDMETHODCALLTYPE SetConnectionKey(LONG CommKey, VARIANT_BOOL* result) override;
  // Takes a DeviceNumber and a result flag, while DisconnectDevice below takes neither.
  HRESULT STDMETHODCALLTYPE PrepareDisconnect(LONG DeviceNumber, VARIANT_BOOL* result) override;
  // Has no result flag, so the HRESULT is the only report this member gives.
  HRESULT STDMETHODCALLTYPE DisconnectDevice() override;
  // Flag is the requested state, passed by value; result is the separate out-answer.
  HRESULT STDMETHODCALLTYPE EnableDevice(LONG DeviceNumber, VARIANT_BOOL Flag, VARIANT_BOOL* result) override;
  // GetVendor, GetComponentVersion, UpdateFirmware, BackupData and RestoreData name no device
  // number, unlike the members around them. By COM convention, a BSTR* output becomes the caller's
  // to free with SysFreeString.
  HRESULT STDMETHODCALLTYPE GetVendor(BSTR* Vendor, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE GetDeviceSN(LONG DeviceNumber, BSTR* SerialNumber, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE GetDeviceMAC(LONG DeviceNumber, BSTR* MAC, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE GetDeviceCode(LONG DeviceNumber, BSTR* DeviceCode, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE GetComponentVersion(BSTR* Version, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE GetFirmwareVersion(LONG DeviceNumber, BSTR* FirmwareVersion, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE UpdateFirmware(BSTR FileName, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE GetDeviceIP(LONG DeviceNumber, BSTR* IPAddr, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SetDeviceIP(LONG DeviceNumber, BSTR IPAddr, VARIANT_BOOL* result) override;
  // InfoIndex picks the entry and Value carries it as a LONG. GetDeviceStatus below has the same
  // shape for status entries but has no setter.
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(LONG DeviceNumber, LONG InfoIndex, LONG* Value,
                                          VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SetDeviceInfo(LONG DeviceNumber, LONG InfoIndex, LONG Value, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE GetDeviceStatus(LONG DeviceNumber, LONG StatusIndex, LONG* Value,
                                            VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SetDeviceCommKey(LONG DeviceNumber, LONG CommKey, VARIANT_BOOL* result) override;
  // The time travels as six separate LONG outputs. SetDeviceTime takes them in the same order, and
  // SetDeviceTimeLocal takes none of them.
  HRESULT STDMETHODCALLTYPE GetDeviceTime(LONG DeviceNumber, LONG* Year, LONG* Month, LONG* Day, LONG* Hour,
                                          LONG* Minute, LONG* Second, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SetDeviceTime(LONG DeviceNumber, LONG Year, LONG Month, LONG Day, LONG Hour, LONG Minute,
                                          LONG Second, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SetDeviceTimeLocal(LONG DeviceNumber, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE UnlockDoor(LONG DeviceNumber, LONG Delay, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE GetDoorState(LONG DeviceNumber, LONG* State, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE GetWiegandFormat(LONG DeviceNumber, BSTR* WiegandFormat, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SetWiegandFormat(LONG DeviceNumber, BSTR WiegandFormat, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE BackupData(BSTR DataFile, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE RestoreData(BSTR DataFile, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE ClearAllData(LONG DeviceNumber, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE ClearAdministrator(LONG DeviceNumber, VARIANT_BOOL* result) override;
  // GetCardNumber and SetCardNumber take neither a device number nor a result flag. Register comes
  // first, and the HRESULT is their only status.
  HRESULT STDMETHODCALLTYPE GetCardNumber(LONG Register, LONG* CardNumber) override;
  HRESULT STDMETHODCALLTYPE SetCardNumber(LONG Register, LONG CardNumber) override;
  HRESULT STDMETHODCALLTYPE GetUserInfo(LONG DeviceNumber, LONG EnrollNo, BSTR* Name, BSTR* Password, LONG* Privilege,
                                        VARIANT_BOOL* Enabled, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SetUserInfo(LONG DeviceNumber, LONG EnrollNo, BSTR Name, BSTR Password, LONG Privilege,
                                        VARIANT_BOOL Enabled, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE GetUserTemplate(LONG DeviceNumber, LONG EnrollNo, LONG EnrollId, BSTR* EnrollData,
                                            LONG* Length, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SetUserTemplate(LONG DeviceNumber, LONG EnrollNo, LONG EnrollId, BSTR EnrollData,
                                            VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE ReadAllUsers(LONG DeviceNumber, VARIANT_BOOL* result) override;
  // EnrollNo is an output here, unlike GetUserInfo, where the caller supplies it.
  HRESULT STDMETHODCALLTYPE GetAllUserInfo(LONG DeviceNumber, LONG* EnrollNo, BSTR* Name, BSTR* Password,
                                           LONG* Privilege, VARIANT_BOOL* Enabled, VARIANT_BOOL* result) override;
  // Takes a device number twice, as DeviceNumber and DeviceNumber2, plus BackupNumber;
  // SSR_DeleteEnrollData keeps only the first of these and BackupNumber.
  HRESULT STDMETHODCALLTYPE DeleteEnrollData(LONG DeviceNumber, LONG EnrollNo, LONG DeviceNumber2, LONG BackupNumber,
                                             VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE DeleteUserTemplate(LONG DeviceNumber, LONG EnrollNo, LONG EnrollId,
                                               VARIANT_BOOL* result) override;
  // Spare is a BYTE pointer in both GetUserVerType and SetUserVerType, so the setter also receives
  // it through a pointer.
  HRESULT STDMETHODCALLTYPE GetUserVerType(LONG DeviceNumber, LONG EnrollNo, LONG* VerType, BYTE* Spare,
                                           VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SetUserVerType(LONG DeviceNumber, LONG EnrollNo, LONG VerType, BYTE* Spare,
                                           VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE GetUserGroup(LONG DeviceNumber, LONG EnrollNo, LONG* UserGroup,
                                         VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SetUserGroup(LONG DeviceNumber, LONG EnrollNo, LONG UserGroup,
                                         VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE GetUserTimezone(LONG DeviceNumber, LONG EnrollNo, BSTR* Timezone,
                                            VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SetUserTimezone(LONG DeviceNumber, LONG EnrollNo, BSTR Timezone,
                                            VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE GetGroupTimezone(LONG DeviceNumber, LONG GroupId, BSTR* Timezone,
                                             VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SetGroupTimezone(LONG DeviceNumber, LONG GroupId, BSTR Timezone,
                                             VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE GetTimezoneInfo(LONG DeviceNumber, LONG TimezoneId, BSTR* TimezoneInfo,
                                            VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SetTimezoneInfo(LONG DeviceNumber, LONG TimezoneId, BSTR TimezoneInfo,
                                            VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE GetUnlockGroup(LONG DeviceNumber, BSTR* UnlockGroup, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SetUnlockGroup(LONG DeviceNumber, BSTR UnlockGroup, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE ReadGeneralLogs(LONG DeviceNumber, VARIANT_BOOL* result) override;
  // Each field of a record is its own LONG output. SSR_GetGeneralLogRecord below returns EnrollNo
  // as text and has no Reserved output.
  HRESULT STDMETHODCALLTYPE GetGeneralLogRecord(LONG DeviceNumber, LONG* EnrollNo, LONG* VerifyMode, LONG* InOutMode,
                                                LONG* Year, LONG* Month, LONG* Day, LONG* Hour, LONG* Minute,
                                                LONG* Second, LONG* WorkCode, LONG* Reserved,
                                                VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SSR_GetGeneralLogRecord(LONG DeviceNumber, BSTR* EnrollNo, LONG* VerifyMode,
                                                    LONG* InOutMode, LONG* Year, LONG* Month, LONG* Day, LONG* Hour,
                                                    LONG* Minute, LONG* Second, LONG* WorkCode,
                                                    VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE DeleteGeneralLog(LONG DeviceNumber, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE ReadSuperLogs(LONG DeviceNumber, VARIANT_BOOL* result) override;
  // Parameter4 comes before Parameter1 in the argument order, and the time stops at Minute: there
  // is no Second output here.
  HRESULT STDMETHODCALLTYPE GetSuperLogRecord(LONG DeviceNumber, LONG* MachineNumber, LONG* Admin, LONG* Parameter4,
                                              LONG* Parameter1, LONG* Parameter2, LONG* Operation, LONG* Parameter3,
                                              LONG* Year, LONG* Month, LONG* Day, LONG* Hour, LONG* Minute,
                                              VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE DeleteSuperLog(LONG DeviceNumber, VARIANT_BOOL* result) override;
  // GetSMS returns StartTime and Content as text; SetSMS takes the same fields by value, in the
  // same order.
  HRESULT STDMETHODCALLTYPE GetSMS(LONG DeviceNumber, LONG Id, LONG* Tag, LONG* ValidMinutes, BSTR* StartTime,
                                   BSTR* Content, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SetSMS(LONG DeviceNumber, LONG Id, LONG Tag, LONG ValidMinutes, BSTR StartTime,
                                   BSTR Content, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SetUserSMS(LONG DeviceNumber, LONG EnrollNo, LONG Id, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE DeleteSMS(LONG DeviceNumber, LONG Id, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE DeleteUserSMS(LONG DeviceNumber, LONG EnrollNo, LONG Id, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE ClearSMS(LONG DeviceNumber, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE ClearUserSMS(LONG DeviceNumber, VARIANT_BOOL* result) override;
  // Each SSR_ member that carries an enrollment number carries it as BSTR text, where its plain
  // counterpart uses a LONG.
  HRESULT STDMETHODCALLTYPE SSR_GetAllUserInfo(LONG DeviceNumber, BSTR* EnrollNo, BSTR* Name, BSTR* Password,
                                               LONG* Privilege, VARIANT_BOOL* Enabled, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SSR_GetUserInfo(LONG DeviceNumber, BSTR EnrollNo, BSTR* Name, BSTR* Password,
                                            LONG* Privilege, VARIANT_BOOL* Enabled, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SSR_SetUserInfo(LONG DeviceNumber, BSTR EnrollNo, BSTR Name, BSTR Password, LONG Privilege,
                                            VARIANT_BOOL Enabled, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SSR_GetUserTemplate(LONG DeviceNumber, BSTR EnrollNo, LONG EnrollId, BSTR* EnrollData,
                                                LONG* Length, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SSR_SetUserTemplate(LONG DeviceNumber, BSTR EnrollNo, LONG EnrollId, BSTR EnrollData,
                                                VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SSR_DeleteEnrollData(LONG DeviceNumber, BSTR EnrollNo, LONG BackupNumber,
                                                 VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SSR_DeleteUserTemplate(LONG DeviceNumber, BSTR EnrollNo, LONG EnrollId,
                                                   VARIANT_BOOL* result) override;
  // The setter is spelled SSR_SetUnLockGroup and the getter SSR_GetUnlockGroup. Both address a
  // combination by CombNo and carry five group numbers.
  HRESULT STDMETHODCALLTYPE SSR_SetUnLockGroup(LONG DeviceNumber, LONG CombNo, LONG Group1, LONG Group2, LONG Group3,
                                               LONG Group4, LONG Group5, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SSR_GetUnlockGroup(LONG DeviceNumber, LONG CombNo, LONG* Group1, LONG* Group2, LONG* Group3,
                                               LONG* Group4, LONG* Group5, VARIANT_BOOL* result) override;
  // Sets three time-zone slots plus ValidHoliday and VerType for one group. The getter takes
  // GroupId where this setter takes GroupNo.
  HRESULT STDMETHODCALLTYPE SSR_SetGroupTimeZone(LONG DeviceNumber, LONG GroupNo, LONG TZ1, LONG TZ2, LONG TZ3,
                                                 LONG ValidHoliday, LONG VerType, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SSR_GetGroupTimeZone(LONG DeviceNumber, LONG GroupId, LONG* TZ1, LONG* TZ2, LONG* TZ3,
                                                 LONG* ValidHoliday, LONG* VerType, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SSR_SetHoliday(LONG DeviceNumber, LONG HolidayId, LONG BeginMonth, LONG BeginDay,
                                           LONG EndMonth, LONG EndDay, LONG TZgrp, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SSR_GetHoliday(LONG DeviceNumber, LONG HolidayId, LONG* BeginMonth, LONG* BeginDay,
                                           LONG* EndMonth, LONG* EndDay, LONG* TZgrp, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SSR_SetUserSMS(LONG DeviceNumber, BSTR EnrollNo, LONG Id, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SSR_DeleteUserSMS(LONG DeviceNumber, BSTR EnrollNo, LONG Id, VARIANT_BOOL* result) override;
  // The work-code members take no device number.
  HRESULT STDMETHODCALLTYPE SSR_GetWorkCode(LONG WorkId, BSTR* WorkDesc, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SSR_SetWorkCode(LONG WorkId, BSTR WorkDesc, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SSR_DeleteWorkCode(LONG WorkId, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE SSR_ClearWorkCode(VARIANT_BOOL* result) override;
  // Has no inputs besides the result flag.
  HRESULT STDMETHODCALLTYPE FinishWorkCodeChange(VARIANT_BOOL* result) override;
  // ConvertFPToOFIS and ConvertFPToFT take no device number: EnrollData1 goes in, and EnrollData2
  // comes out with its EnrollSize.
  HRESULT STDMETHODCALLTYPE ConvertFPToOFIS(BSTR EnrollData1, BSTR* EnrollData2, LONG* EnrollSize,
                                            VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE ConvertFPToFT(BSTR EnrollData1, BSTR* EnrollData2, LONG* EnrollSize,
                                          VARIANT_BOOL* result) override;

 private:
  // Runs an operation that answers true or false; failures inside become the status.
  template <class Body>
  HRESULT answer(VARIANT_BOOL* result, Body&& body);
  // The same for an operation on a device number's link: false without a link.
  template <class Body>
  HRESULT onDevice(LONG deviceNumber, VARIANT_BOOL* result, Body&& body);
  // Has the same shape as onDevice but takes no device number, so the caller does not pick the
  // link a body works on.
  template <class Body>
  HRESULT onCurrent(VARIANT_BOOL* result, Body&& body);
  // Returns true when links_ reports a pin width above 5 for handle: a width of 9 gives true, and
  // 5 gives false.
  bool byPin2(void* handle) const { return links_.pinWidth(handle) > 5; }

  // Starts at one, so the object is born holding its creator's reference; it is atomic so updates
  // from more than one thread are not lost.
  std::atomic<ULONG> references_{1};
  // Held by value, so it shares this object's lifetime; onDevice reaches it by device number.
  Links links_;
  // A 32-bit value kept in the object itself rather than in links_, zero at construction.
  std::int32_t card_ = 0;
};

}  // namespace vxkeeper
