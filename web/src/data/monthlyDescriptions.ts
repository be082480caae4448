// Chinese descriptions that replace a monthly issue's summary of a project,
// keyed by lower-case repository name.
export const monthlyDescriptions: Record<string, string> = {
  "wireshark/wireshark": "捕获并分析网络数据包，排查连接问题",
};
