const VERSION = /^[vV]?(\d+(?:\.\d+){1,4})$/;

function parts(text: string): bigint[] | undefined {
  const match = VERSION.exec(text);
  return match?.[1]?.split(".").map((part) => BigInt(part));
}

/** True when the catalogue's version is newer than the installed one. */
export function isNewerVersion(installed: string, catalog: string): boolean {
  if (!installed || !catalog) return false;
  const have = parts(installed);
  const offered = parts(catalog);
  if (!have || !offered) return false;
  for (let i = 0; i < Math.max(have.length, offered.length); i++) {
    const a = have[i] ?? 0n;
    const b = offered[i] ?? 0n;
    if (a !== b) return b > a;
  }
  return false;
}
