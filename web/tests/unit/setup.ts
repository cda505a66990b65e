import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// A busy machine (the whole suite beside a build) can take longer than the default second between a
// command's answer and the page drawing it; a wait still ends as soon as what it looks for shows.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => cleanup());
