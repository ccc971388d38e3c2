#pragma once
// Control ids of the server dialog (template 101).
constexpr int kIdMaxConnections = 1008;
constexpr int kIdPort = 1003;
constexpr int kIdVoiceServer = 1005;
constexpr int kIdVoiceJoin = 1007;
constexpr int kIdMicCheck = 1006;
constexpr int kIdCreate = 1009;
constexpr int kIdEnd = 1013;
constexpr int kIdPlayerList = 1011;
constexpr int kIdDisconnect = 1019;
constexpr int kIdPackage = 1074;
constexpr int kIdPackageOpen = 1076;
constexpr int kIdMainFile = 1075;
constexpr int kIdMainFileOpen = 1077;
constexpr int kIdNotice1 = 1016;
constexpr int kIdNotice2 = 1014;
constexpr int kIdSendNotice = 1015;
constexpr int kIdEventList = 1010;

// The message type of an operator's notice to every player: two lines of 64 bytes.
constexpr int kMsgServerNotice = 99;
