import type { SetAside } from "../bindings";

// What setting an unreadable upload record aside came to, as the page says it, and whether
// it is said as a fault.
export function setAsideWords(answer: SetAside): { text: string; fault: boolean } {
  switch (answer.outcome) {
    case "set-aside":
      return { text: "The upload record was set aside, and the job can be finished.", fault: false };
    case "nothing-to-set-aside":
      return { text: "The upload record reads, so there was nothing to set aside.", fault: false };
    case "a-scan-is-running":
      return { text: "A scan is running for that job. Try again when it is done.", fault: true };
    case "no-login":
      return { text: "Nobody is signed in.", fault: true };
    case "could-not":
      return { text: `The upload record could not be set aside: ${answer.why}`, fault: true };
  }
}
