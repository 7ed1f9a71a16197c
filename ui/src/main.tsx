// The page's entry. Inside the plug-in the settings and the project live with the plug-in: both
// are read before the page's stores load, since they read storage as they start.
import { loadPluginSettings, readHostLiveText, readHostStateText, readHostTakeText } from "./bridge/pluginStorage";

// The plug-in answers at once; a page that hears nothing by then starts on its defaults.
const PLUGIN_READ_TIMEOUT_MS = 5000;

async function start(): Promise<void> {
  let hostState: string | undefined;
  let hostLive: string | undefined;
  let hostTake: string | undefined;
  try {
    const timeout = new Promise<never>((_, reject) => setTimeout(() => reject(new Error("no answer")), PLUGIN_READ_TIMEOUT_MS));
    [, hostState, hostLive, hostTake] = await Promise.race([
      Promise.all([loadPluginSettings(), readHostStateText(), readHostLiveText(), readHostTakeText()]),
      timeout,
    ]);
  } catch (error) {
    console.error("The plug-in's settings or saved project could not be read:", error);
  }
  const { mount } = await import("./app/mount");
  mount(hostState, hostLive, hostTake);
}

void start();
