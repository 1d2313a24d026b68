// Device link: connecting, and forwarding the device methods to the
// device-access component. Every method answers "failed" until the link is built.
#include "ambrix/ambrixctrl.h"

void CAmbrixCtrl::InitDeviceLink() {}

SHORT CAmbrixCtrl::Connect_TCPIP(BSTR, LONG, BSTR, LONG, LONG) { return kFailed; }
SHORT CAmbrixCtrl::Connect_COMM(BSTR, LONG, LONG, LONG, LONG) { return kFailed; }
SHORT CAmbrixCtrl::Disconnect() { return kFailed; }
SHORT CAmbrixCtrl::EnableDevice() { return kFailed; }
SHORT CAmbrixCtrl::DisableDevice() { return kFailed; }
SHORT CAmbrixCtrl::GetVendor(BSTR*) { return kFailed; }
SHORT CAmbrixCtrl::GetDeviceSN(BSTR*) { return kFailed; }
SHORT CAmbrixCtrl::GetDeviceMAC(BSTR*) { return kFailed; }
SHORT CAmbrixCtrl::GetDeviceCode(BSTR*) { return kFailed; }
SHORT CAmbrixCtrl::GetSDKVersion(BSTR*, LONG) { return kFailed; }
SHORT CAmbrixCtrl::GetFirmwareVersion(BSTR*) { return kFailed; }
SHORT CAmbrixCtrl::UpdateFirmware(BSTR) { return kFailed; }
SHORT CAmbrixCtrl::GetDeviceIP(BSTR*) { return kFailed; }
SHORT CAmbrixCtrl::SetDeviceIP(BSTR) { return kFailed; }
SHORT CAmbrixCtrl::GetDeviceInfo(LONG, LONG*) { return kFailed; }
SHORT CAmbrixCtrl::SetDeviceInfo(LONG, LONG) { return kFailed; }
SHORT CAmbrixCtrl::GetDeviceStatus(LONG, LONG*) { return kFailed; }
SHORT CAmbrixCtrl::SetDeviceCommKey(LONG) { return kFailed; }
SHORT CAmbrixCtrl::GetDeviceTime(LONG*, LONG*, LONG*, LONG*, LONG*, LONG*) { return kFailed; }
SHORT CAmbrixCtrl::SetDeviceTime(LONG, LONG, LONG, LONG, LONG, LONG) { return kFailed; }
SHORT CAmbrixCtrl::SetDeviceTimeLocal() { return kFailed; }
SHORT CAmbrixCtrl::UnlockDoor(LONG) { return kFailed; }
SHORT CAmbrixCtrl::GetDoorState(LONG*) { return kFailed; }
SHORT CAmbrixCtrl::GetWiegandFormat(BSTR*) { return kFailed; }
SHORT CAmbrixCtrl::SetWiegandFormat(BSTR) { return kFailed; }
SHORT CAmbrixCtrl::BackupData(BSTR) { return kFailed; }
SHORT CAmbrixCtrl::RestoreData(BSTR) { return kFailed; }
SHORT CAmbrixCtrl::ClearAllData() { return kFailed; }
SHORT CAmbrixCtrl::ClearAdministrator() { return kFailed; }
SHORT CAmbrixCtrl::GetUserInfo(LONG, BSTR*, BSTR*, LONG*, VARIANT_BOOL*) { return kFailed; }
SHORT CAmbrixCtrl::SetUserInfo(LONG, BSTR, BSTR, LONG, VARIANT_BOOL) { return kFailed; }
SHORT CAmbrixCtrl::GetUserTemplate(LONG, LONG, BSTR*) { return kFailed; }
SHORT CAmbrixCtrl::SetUserTemplate(LONG, LONG, BSTR) { return kFailed; }
SHORT CAmbrixCtrl::ReadAllUserInfo(LONG*) { return kFailed; }
SHORT CAmbrixCtrl::GetAllUserInfo(LONG*, BSTR*, BSTR*, LONG*, VARIANT_BOOL*) { return kFailed; }
SHORT CAmbrixCtrl::DeleteUserData(LONG) { return kFailed; }
SHORT CAmbrixCtrl::DeleteUserTemplate(LONG, LONG) { return kFailed; }
SHORT CAmbrixCtrl::GetUserVerType(LONG, LONG*) { return kFailed; }
SHORT CAmbrixCtrl::SetUserVerType(LONG, LONG) { return kFailed; }
SHORT CAmbrixCtrl::GetUserGroup(LONG, LONG*) { return kFailed; }
SHORT CAmbrixCtrl::SetUserGroup(LONG, LONG) { return kFailed; }
SHORT CAmbrixCtrl::GetUserTimezone(LONG, BSTR*) { return kFailed; }
SHORT CAmbrixCtrl::SetUserTimezone(LONG, BSTR) { return kFailed; }
SHORT CAmbrixCtrl::GetGroupTimezone(LONG, BSTR*) { return kFailed; }
SHORT CAmbrixCtrl::SetGroupTimezone(LONG, BSTR) { return kFailed; }
SHORT CAmbrixCtrl::GetTimezoneInfo(LONG, BSTR*) { return kFailed; }
SHORT CAmbrixCtrl::SetTimezoneInfo(LONG, BSTR) { return kFailed; }
SHORT CAmbrixCtrl::GetUnlockGroup(BSTR*) { return kFailed; }
SHORT CAmbrixCtrl::SetUnlockGroup(BSTR) { return kFailed; }
SHORT CAmbrixCtrl::ReadGeneralLog(LONG*) { return kFailed; }
SHORT CAmbrixCtrl::GetGeneralLog(LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*) { return kFailed; }
SHORT CAmbrixCtrl::DeleteGeneralLog() { return kFailed; }
SHORT CAmbrixCtrl::ReadSuperLog(LONG*) { return kFailed; }
SHORT CAmbrixCtrl::GetSuperLog(LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*) { return kFailed; }
SHORT CAmbrixCtrl::DeleteSuperLog() { return kFailed; }
SHORT CAmbrixCtrl::GetSMS(LONG, LONG*, LONG*, BSTR*, BSTR*) { return kFailed; }
SHORT CAmbrixCtrl::SetSMS(LONG, LONG, LONG, BSTR, BSTR) { return kFailed; }
SHORT CAmbrixCtrl::SetUserSMS(LONG, LONG) { return kFailed; }
SHORT CAmbrixCtrl::DeleteSMS(LONG) { return kFailed; }
SHORT CAmbrixCtrl::DeleteUserSMS(LONG, LONG) { return kFailed; }
SHORT CAmbrixCtrl::ClearSMS() { return kFailed; }
SHORT CAmbrixCtrl::ClearUserSMS() { return kFailed; }
SHORT CAmbrixCtrl::SSR_GetGeneralLog(BSTR*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*) { return kFailed; }
SHORT CAmbrixCtrl::SSR_GetAllUserInfo(BSTR*, BSTR*, BSTR*, LONG*, VARIANT_BOOL*) { return kFailed; }
SHORT CAmbrixCtrl::SSR_GetUserInfo(BSTR, BSTR*, BSTR*, LONG*, VARIANT_BOOL*) { return kFailed; }
SHORT CAmbrixCtrl::SSR_SetUserInfo(BSTR, BSTR, BSTR, LONG, VARIANT_BOOL) { return kFailed; }
SHORT CAmbrixCtrl::SSR_GetUserTemplate(BSTR, LONG, BSTR*) { return kFailed; }
SHORT CAmbrixCtrl::SSR_SetUserTemplate(BSTR, LONG, BSTR) { return kFailed; }
SHORT CAmbrixCtrl::SSR_DeleteUserData(BSTR) { return kFailed; }
SHORT CAmbrixCtrl::SSR_DeleteUserTemplate(BSTR, LONG) { return kFailed; }
SHORT CAmbrixCtrl::SSR_SetUnLockGroup(LONG, LONG, LONG, LONG, LONG, LONG) { return kFailed; }
SHORT CAmbrixCtrl::SSR_GetUnlockGroup(LONG, LONG*, LONG*, LONG*, LONG*, LONG*) { return kFailed; }
SHORT CAmbrixCtrl::SSR_SetGroupTimeZone(LONG, LONG, LONG, LONG, LONG, LONG) { return kFailed; }
SHORT CAmbrixCtrl::SSR_GetGroupTimeZone(LONG, LONG*, LONG*, LONG*, LONG*, LONG*) { return kFailed; }
SHORT CAmbrixCtrl::SSR_SetHoliday(LONG, LONG, LONG, LONG, LONG, LONG) { return kFailed; }
SHORT CAmbrixCtrl::SSR_GetHoliday(LONG, LONG*, LONG*, LONG*, LONG*, LONG*) { return kFailed; }
SHORT CAmbrixCtrl::SSR_SetUserSMS(BSTR, LONG) { return kFailed; }
SHORT CAmbrixCtrl::SSR_DeleteUserSMS(BSTR, LONG) { return kFailed; }
SHORT CAmbrixCtrl::SSR_GetWorkCode(LONG, BSTR*) { return kFailed; }
SHORT CAmbrixCtrl::SSR_SetWorkCode(LONG, BSTR) { return kFailed; }
SHORT CAmbrixCtrl::SSR_DeleteWorkCode(LONG) { return kFailed; }
SHORT CAmbrixCtrl::SSR_ClearWorkCode() { return kFailed; }
SHORT CAmbrixCtrl::ConvertFPToOFIS(BSTR, BSTR*, LONG*) { return kFailed; }
SHORT CAmbrixCtrl::ConvertFPToFT(BSTR, BSTR*, LONG*) { return kFailed; }
SHORT CAmbrixCtrl::DecryptLog(BSTR, BSTR*) { return kFailed; }
