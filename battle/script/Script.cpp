#include "battle/script/Script.h"

CScript::CScript() { ClearThreads(); }
CScript::~CScript() {}
int32_t CScript::ClearThreads() { return 0; }
const char* CScript::FindLabel(const char*, int32_t*) { return nullptr; }
int32_t CScript::Load(const char*) { return -1; }
int32_t CScript::Run(int32_t) { return -1; }
void CScript::SetArchive(CDataLink*) {}
int32_t CScript::SetFolder(const char*) { return 0; }
