// Number, size and time texts shown across the pages.

const oneDecimal = (value: number) => String(Math.round(value * 10) / 10);

export function formatStars(stars: number): string {
  return stars < 1000 ? String(stars) : `${oneDecimal(stars / 1000)}k`;
}

const UNITS = ["KB", "MB", "GB"] as const;

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  // Whole part of log base 1024, found by comparison so exact powers never
  // fall one unit short through rounding.
  let unit = 0;
  while (unit < 3 && bytes >= 1024 ** (unit + 1)) unit++;
  return `${oneDecimal(bytes / 1024 ** unit)} ${UNITS[unit - 1]}`;
}

/** The catalogue date of the sync button's tooltip. */
export function formatCatalogDate(generatedAt: string): string {
  const time = Date.parse(generatedAt);
  if (Number.isNaN(time)) return generatedAt;
  return new Intl.DateTimeFormat("zh-CN", {
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
  }).format(time);
}

/** The last chart update: month, day, hour and minute. */
export function formatChartTime(seconds: number): string {
  return new Intl.DateTimeFormat("zh-CN", {
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
  }).format(seconds * 1000);
}

export function platformName(platform: string): string {
  return platform === "windows" ? "Windows" : platform;
}
