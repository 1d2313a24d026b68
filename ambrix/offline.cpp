// Offline user and template files and the desktop attendance database: built
// with their own change; until then every method answers "failed" and does nothing.
#include "ambrix/ambrixctrl.h"

// Each method here ignores its arguments, writes no out-parameter and no state, and returns
// kFailed. A caller therefore finds its out-parameters exactly as it passed them.
SHORT CAmbrixCtrl::ReadUserFile(BSTR) { return kFailed; }
SHORT CAmbrixCtrl::GetUserFileData(LONG*, BSTR*, BSTR*, LONG*, LONG*, BSTR*) { return kFailed; }
SHORT CAmbrixCtrl::PutUserFileData(LONG, BSTR, BSTR, LONG, LONG, BSTR, LONG) { return kFailed; }
SHORT CAmbrixCtrl::WriteUserFile(BSTR) { return kFailed; }
SHORT CAmbrixCtrl::ReadTemplateFile(BSTR) { return kFailed; }
SHORT CAmbrixCtrl::GetTemplateFileData(LONG*, LONG*, BSTR*) { return kFailed; }
SHORT CAmbrixCtrl::PutTemplateFileData(LONG, LONG, BSTR, LONG) { return kFailed; }
SHORT CAmbrixCtrl::WriteTemplateFile(BSTR) { return kFailed; }
SHORT CAmbrixCtrl::GetUserFileDataCard(LONG*, BSTR*, BSTR*, LONG*, LONG*, BSTR*, LONG*) { return kFailed; }
SHORT CAmbrixCtrl::PutUserFileDataCard(LONG, BSTR, BSTR, LONG, LONG, BSTR, LONG, LONG) { return kFailed; }
SHORT CAmbrixCtrl::SSR_ReadUserFile(BSTR) { return kFailed; }
SHORT CAmbrixCtrl::SSR_GetUserFileDataCard(LONG*, BSTR*, BSTR*, LONG*, LONG*, BSTR*, LONG*) { return kFailed; }
SHORT CAmbrixCtrl::SSR_PutUserFileDataCard(LONG, BSTR, BSTR, LONG, LONG, BSTR, LONG, LONG) { return kFailed; }
SHORT CAmbrixCtrl::SSR_WriteUserFile(BSTR) { return kFailed; }
// ReadHRDBv2 leaves RecordSize unwritten. GetHRDBv2 fails on its first call, so a loop that
// fetches until a call stops succeeding ends at once without a record.
SHORT CAmbrixCtrl::ReadHRDBv2(BSTR, BSTR, BSTR, LONG*) { return kFailed; }
SHORT CAmbrixCtrl::GetHRDBv2(BSTR*, BSTR*, BSTR*, BSTR*, BSTR*, BSTR*, BSTR*, BSTR*, BSTR*, BSTR*, BSTR*, BSTR*, BSTR*,
                             BSTR*, BSTR*, BSTR*, double*, double*, double*, double*, BSTR*, BSTR*) {
  return kFailed;
}
