// The whole road in Chromium, against the browser host: its scripted picker answers the folder
// dialog and its record of native menus stands for the menus on screen. The cards are on an exFAT
// card image mounted through FUSE, in a mount namespace of the run's own; PEXA_ROAD_CARDS names
// another kind of disk for them (fat32, tmpfs, or disk for the machine's own). The data folder is
// on the machine's disk.
import { join } from "node:path";
import { answerPicker, choosePopup, endToEndTools, openPage, pastWelcome, startHostAndBrowser } from "../../web/tests/browser/launch.mjs";
import { ownMounts } from "../support/disks.mjs";
import { road } from "./road.mjs";
import { directoryKey, ended } from "./shoot_road.mjs";

const cards = process.env.PEXA_ROAD_CARDS ?? "exfat";
await ownMounts([cards]);
const tools = await endToEndTools();
let host;
let origin;
let browser;

road({
  async start(work, platform) {
    // A data folder that has met the welcome already, so the sign-in form is the first thing shown.
    const data = join(work, "data");
    pastWelcome(data);
    ({ host, origin, browser } = await startHostAndBrowser(tools, data, platform, await directoryKey(platform)));
    return data;
  },
  open: (faults) => openPage(browser, origin, faults),
  pick: (paths) => answerPicker(origin, paths),
  choosePopup: (open, title, options) => choosePopup(origin, open, title, options),
  // The browser run keeps a picture of a failure, and the layout check one of every screen at both
  // sizes (in $PEXA_ROAD_OUT/screens).
  async screen() {},
  layout: true,
  // Chromium's page errors were collected as they came.
  pageErrors: async () => [],
  // The host is waited for, so that the cards' disk is no longer in use when it is unmounted.
  async stop() {
    await browser?.close();
    await ended(host);
  },
}, { cardsOn: cards });
