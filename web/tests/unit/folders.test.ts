import { describe, expect, test } from "vitest";

import { dropLead, leftBody, leftQuestion, pathName, refusalWords, workSentence } from "../../src/folders/words";

describe("folder words", () => {
  test("a refusal keeps the filesystem's words verbatim and asks instead of wording left work", () => {
    expect(refusalWords({ refusal: "could-not-be-kept", detail: { why: "No space left on device" } }, "computer")).toBe(
      "This computer could not keep the folder: No space left on device. The Diagnostics window has the detail.",
    );
    expect(refusalWords({ refusal: "the-upload-left-work", detail: { left: { toFix: 1, failed: 0 }, folder: "/p" } }, "computer")).toBeNull();
    expect(refusalWords({ refusal: "not-a-folder" }, "computer")).toBe("That is not a folder. Drop the folder the photos were exported to.");
  });

  test.each([
    [{ toFix: 1, failed: 0 }, "1 photo still needs fixing in GotPhoto. After this, Pexa cannot show you which one."],
    [{ toFix: 0, failed: 3 }, "3 photos did not upload. After this, Pexa cannot show you which ones."],
    [{ toFix: 2, failed: 1 }, "2 photos still need fixing in GotPhoto and 1 did not upload. After this, Pexa cannot show you which ones."],
  ])("the upload-left-work body for %j", (left, body) => {
    expect(leftQuestion("change-folder")).toBe("Lose the list of photos to fix?");
    expect(leftBody(left, "GotPhoto", "change-folder")).toBe(body);
  });

  test("names, the drop lead and the removal's work sentence", () => {
    expect(pathName("/srv/Photos/Day 1/")).toBe("Day 1");
    expect(pathName("/")).toBe("/");
    expect(dropLead(["/srv/Photos"])).toBe("Drop to use “Photos” for this job");
    expect(dropLead(["/a", "/b"])).toBe("Drop a folder");
    expect(workSentence(0, 0)).toBe("");
    expect(workSentence(1, 2)).toBe(
      "Pexa stops writing codes to and uploading from its 1 file. Reset cannot reach the 2 files Pexa wrote codes to here until you add the folder again.",
    );
  });
});
