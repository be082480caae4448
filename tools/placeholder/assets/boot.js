// Stand-in page for builds without the front end: it loads the startup
// snapshot through the shell's bridge and offers a retry when that fails.
const message = document.getElementById("message");
const retry = document.getElementById("retry");

function invokeDesktop(command, args = {}) {
  const shell = window.__ZARNIX__;
  if (!shell) return Promise.reject(new Error("请通过 Zarnix 桌面程序启动"));
  return shell.invoke(command, args);
}

async function boot() {
  retry.hidden = true;
  message.removeAttribute("role");
  message.textContent = "正在读取本地应用目录…";
  try {
    await invokeDesktop("startup");
    message.textContent = "";
  } catch (error) {
    message.setAttribute("role", "alert");
    message.textContent = String(error);
    retry.hidden = false;
  }
}

retry.addEventListener("click", boot);
boot();
