// Outside image hosts the page may load from; the desktop shell's
// content-security policy allows the same ones.
export const imageHosts = {
  raw: "raw.githubusercontent.com",
  userImages: "user-images.githubusercontent.com",
  web: "github.com",
  privateUserImages: "private-user-images.githubusercontent.com",
};

/** Owner avatars: monthly icons made from one are shared by the owner's repositories. */
export const avatarHost = "avatars.githubusercontent.com";

/** The download mirror's host, as the core's `mirror_host` setting has it by default. */
export const mirrorHost = "gh-proxy.com";
