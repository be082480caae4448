import { imageHosts } from "./hosts";

const allowedPrefixes = [
  `https://${imageHosts.raw}/`,
  `https://${imageHosts.userImages}/`,
  `https://${imageHosts.web}/user-attachments/`,
  `https://${imageHosts.privateUserImages}/`,
];

/** Images from any other source would be blocked by the page's policy. */
export function isAllowedImageUrl(address: string): boolean {
  return allowedPrefixes.some((prefix) => address.startsWith(prefix));
}
