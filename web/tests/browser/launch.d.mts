// What the page's typed tests take from the browser tests' shared module.
import type { PlatformNouns } from "../../src/bindings";

export declare const LINUX_NOUNS: PlatformNouns;
