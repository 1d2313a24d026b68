// Offline user and template files: the control's methods over the three
// process-wide collections. The records' codecs live in offlinefiles.cpp.
#include "ambrix/ambrixctrl.h"
#include "ambrix/offlinefiles.h"
#include "platform/automation/runtime.h"

namespace {
using ambrixfiles::UserCollection;
using ambrixfiles::SsrUserCollection;
using ambrixfiles::TemplateCollection;
using ambrixfiles::User;
using ambrixfiles::readFile;
using ambrixfiles::holdsSsrUsers;
using ambrixfiles::UserRecord;
using ambrixfiles::decodeUser;
using ambrixfiles::SsrUserRecord;
using ambrixfiles::decodeSsrUser;
using ambrixfiles::TemplateRecord;
using ambrixfiles::Template;
using ambrixfiles::decodeTemplate;
using ambrixfiles::encodeUser;
using ambrixfiles::encodeSsrUser;
using ambrixfiles::encodeTemplate;

// Process-wide state shared by every control instance: a collection loaded or composed through one
// control is visible through all of them.
UserCollection userFileSet;
SsrUserCollection ssrUserFileSet;
TemplateCollection templateFileSet;

// A null BSTR is converted as an empty text.
std::string ansi(BSTR text) { return vxa::toAnsi(text, text != nullptr ? SysStringLen(text) : 0); }

void give(BSTR* target, std::string_view value) {
  if (target == nullptr) return;
  // The previous string is freed before the new one replaces it. A null target is skipped, so each
  // out parameter is optional.
  SysFreeString(*target);
  *target = vxa::ansiToBstr(value);
}
void give(LONG* target, LONG value) {
  if (target != nullptr) *target = value;
}

void handOut(const User& user, LONG* EnrollNo, BSTR* Name, BSTR* Password, LONG* Privilege, LONG* TZgrp,
             BSTR* TZstr, LONG* CardNo) {
  give(EnrollNo, user.enrollNo);
  give(Name, user.name);
  give(Password, user.password);
  give(Privilege, user.privilege);
  give(TZgrp, user.group);
  give(TZstr, user.timeZones);
  give(CardNo, user.card);
}

User taken(LONG EnrollNo, BSTR Name, BSTR Password, LONG Privilege, LONG TZgrp, BSTR TZstr, LONG CardNo) {
  // The aggregate order matches User's fields: enrollNo, name, password, privilege, group,
  // timeZones, card.
  return User{EnrollNo, ansi(Name), ansi(Password), Privilege, TZgrp, ansi(TZstr), CardNo};
}
}  // namespace

SHORT CAmbrixCtrl::ReadUserFile(BSTR FileName) {
  const std::string path = ansi(FileName);
  const auto bytes = readFile(path);
  // A file that cannot be read leaves both user collections as they were.
  if (!bytes) return kFailed;
  // Discarded before the layout is chosen. After a 72-byte load the 28-byte set is therefore
  // absent, and GetUserFileDataCard serves the 72-byte one.
  userFileSet.discard();
  // This read only picks the layout; load reads the file again.
  if (holdsSsrUsers(bytes->size(), *bytes)) return SSR_ReadUserFile(FileName);
  return static_cast<SHORT>(userFileSet.load(path));
}

// There is no layout check here: the file is taken as 72-byte records.
SHORT CAmbrixCtrl::SSR_ReadUserFile(BSTR FileName) { return static_cast<SHORT>(ssrUserFileSet.load(ansi(FileName))); }

SHORT CAmbrixCtrl::ReadTemplateFile(BSTR FileName) { return static_cast<SHORT>(templateFileSet.load(ansi(FileName))); }

SHORT CAmbrixCtrl::GetUserFileDataCard(LONG* EnrollNo, BSTR* Name, BSTR* Password, LONG* Privilege, LONG* TZgrp,
                                       BSTR* TZstr, LONG* CardNo) {
  // The 28-byte set takes precedence; the 72-byte records are handed out only when it is absent.
  if (!userFileSet.present()) {
    if (!ssrUserFileSet.present()) return kNothingLeft;
    return SSR_GetUserFileDataCard(EnrollNo, Name, Password, Privilege, TZgrp, TZstr, CardNo);
  }
  UserRecord record;
  // next cannot fail here, because the set was checked as present above.
  userFileSet.next(record);
  handOut(decodeUser(record), EnrollNo, Name, Password, Privilege, TZgrp, TZstr, CardNo);
  return kSucceeded;
}

SHORT CAmbrixCtrl::GetUserFileData(LONG* EnrollNo, BSTR* Name, BSTR* Password, LONG* Privilege, LONG* TZgrp,
                                   BSTR* TZstr) {
  // The card number is read into a local and dropped.
  LONG card = 0;
  return GetUserFileDataCard(EnrollNo, Name, Password, Privilege, TZgrp, TZstr, &card);
}

SHORT CAmbrixCtrl::SSR_GetUserFileDataCard(LONG* EnrollNo, BSTR* Name, BSTR* Password, LONG* Privilege, LONG* TZgrp,
                                           BSTR* TZstr, LONG* CardNo) {
  SsrUserRecord record;
  if (ssrUserFileSet.next(record) != ambrixfiles::kOk) return kNothingLeft;
  handOut(decodeSsrUser(record), EnrollNo, Name, Password, Privilege, TZgrp, TZstr, CardNo);
  return kSucceeded;
}

SHORT CAmbrixCtrl::GetTemplateFileData(LONG* EnrollNo, LONG* EnrollId, BSTR* EnrollData) {
  TemplateRecord record;
  if (templateFileSet.next(record) != ambrixfiles::kOk) return kNothingLeft;
  const Template t = decodeTemplate(record);
  give(EnrollNo, t.enrollNo);
  give(EnrollId, t.fingerIndex);
  give(EnrollData, t.data);
  return kSucceeded;
}

SHORT CAmbrixCtrl::PutUserFileDataCard(LONG EnrollNo, BSTR Name, BSTR Password, LONG Privilege, LONG TZgrp,
                                       BSTR TZstr, LONG CardNo, LONG UserSize) {
  const User user = taken(EnrollNo, Name, Password, Privilege, TZgrp, TZstr, CardNo);
  // UserSize sets the capacity only on the first put. Later puts ignore it and answer kFull once
  // the capacity is filled.
  return static_cast<SHORT>(userFileSet.put(UserSize, encodeUser(user)));
}

SHORT CAmbrixCtrl::PutUserFileData(LONG EnrollNo, BSTR Name, BSTR Password, LONG Privilege, LONG TZgrp, BSTR TZstr,
                                   LONG UserSize) {
  // A card of 0 leaves the record's card bytes zero.
  return PutUserFileDataCard(EnrollNo, Name, Password, Privilege, TZgrp, TZstr, 0, UserSize);
}

SHORT CAmbrixCtrl::SSR_PutUserFileDataCard(LONG EnrollNo, BSTR Name, BSTR Password, LONG Privilege, LONG TZgrp,
                                           BSTR TZstr, LONG CardNo, LONG UserSize) {
  const User user = taken(EnrollNo, Name, Password, Privilege, TZgrp, TZstr, CardNo);
  return static_cast<SHORT>(ssrUserFileSet.put(UserSize, encodeSsrUser(user)));
}

SHORT CAmbrixCtrl::PutTemplateFileData(LONG EnrollNo, LONG EnrollId, BSTR EnrollData, LONG TemplateSize) {
  // EnrollData is base64 text. At most kTemplateBytes decoded bytes are kept, and a failed decode
  // stores no template bytes.
  return static_cast<SHORT>(templateFileSet.put(TemplateSize, encodeTemplate({EnrollNo, EnrollId, ansi(EnrollData)})));
}

// On success the collection is discarded, so a further Put starts a new file.
SHORT CAmbrixCtrl::WriteUserFile(BSTR FileName) { return static_cast<SHORT>(userFileSet.write(ansi(FileName))); }

SHORT CAmbrixCtrl::SSR_WriteUserFile(BSTR FileName) { return static_cast<SHORT>(ssrUserFileSet.write(ansi(FileName))); }

SHORT CAmbrixCtrl::WriteTemplateFile(BSTR FileName) {
  return static_cast<SHORT>(templateFileSet.write(ansi(FileName)));
}
