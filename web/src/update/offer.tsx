import { useCallback, useEffect, useRef, useState } from "react";

import type { Say } from "../announcer";
import { commands, events } from "../bindings";
import { listenWhileLive } from "../listen";
import { checkedSentence, progressSentence, refusalSentence, ROSTER_RUNNING, type UpdateOffer } from "./words";
import { SystemSymbol } from "../standing/SystemSymbol";

export type UpdateOfferRoot = {
  offer: UpdateOffer;
  install: (version: string) => void;
  notNow: () => void;
};

// The root's one update offer: told by "update-checked" (never over an install), moved on by
// "update-progress" while installing, and by what Install came to.
export function useUpdateOffer(say: Say, platform: string): UpdateOfferRoot {
  const [offer, setOffer] = useState<UpdateOffer>({ offer: "nothing" });
  const current = useRef(offer);
  current.current = offer;
  const set = useCallback((next: (o: UpdateOffer) => UpdateOffer) => {
    current.current = next(current.current);
    setOffer(current.current);
  }, []);
  useEffect(() => {
    const unchecked = listenWhileLive(events.updateChecked, (e) => {
      say(checkedSentence(e.payload.outcome, platform), false);
      set((o) => (o.offer === "installing" ? o : { offer: "told", outcome: e.payload.outcome }));
    });
    const unprogress = listenWhileLive(events.updateProgress, (e) => {
      set((o) => (o.offer === "installing" ? { ...o, step: e.payload.step } : o));
    });
    return () => {
      unchecked();
      unprogress();
    };
  }, [say, platform, set]);

  const install = useCallback(
    (version: string) => {
      set(() => ({ offer: "installing", version, step: null }));
      const stillInstalling = (o: UpdateOffer) => o.offer === "installing" && o.version === version;
      commands.installUpdate().then(
        (installed) => {
          if (installed.outcome === "restarting") return;
          const refusal = installed.detail.refusal;
          const sentence = refusalSentence(refusal, platform);
          say(sentence.text, sentence.fault);
          set((o) => (stillInstalling(o) ? { offer: "refused", version, refusal } : o));
        },
        () => set((o) => (stillInstalling(o) ? { offer: "told", outcome: { outcome: "available", version } } : o)),
      );
    },
    [say, platform, set],
  );
  const notNow = useCallback(() => set(() => ({ offer: "nothing" })), [set]);
  return { offer, install, notNow };
}

type NoticeProps = { root: UpdateOfferRoot; platform: string; downloading: boolean };

function Buttons({ root, version, disabled }: { root: UpdateOfferRoot; version: string; disabled: boolean }) {
  return (
    <>
      <button className="inline" disabled={disabled} onClick={() => root.install(version)}>
        Install
      </button>{" "}
      <button className="inline" onClick={root.notNow}>
        Not Now
      </button>
    </>
  );
}

// The offer of a found build, with Install and Not Now; nothing for any other offer.
export function UpdateOffering({ root, platform, downloading }: NoticeProps) {
  const o = root.offer;
  if (o.offer !== "told" || o.outcome.outcome !== "available") return null;
  return (
    <p className="message notice">
      <SystemSymbol className="sigil" name="info.circle" />
      <span>
        {checkedSentence(o.outcome, platform)}
        {downloading ? ` ${ROSTER_RUNNING}` : ""}{" "}
        <Buttons root={root} version={o.outcome.version} disabled={downloading} />
      </span>
    </p>
  );
}

// An install's progress or refusal, and what a check that found nothing said. On a job's page
// (`waiting`) a refusal shows without its buttons.
export function UpdateWindowNotice({ root, platform, waiting = false }: { root: UpdateOfferRoot; platform: string; waiting?: boolean }) {
  const o = root.offer;
  switch (o.offer) {
    case "nothing":
      return null;
    case "installing":
      return (
        <p className="message notice">
          <span className="spinner" aria-hidden="true" />
          <span>{progressSentence(o.version, o.step)}</span>
        </p>
      );
    case "refused": {
      const sentence = refusalSentence(o.refusal, platform);
      return (
        <p className={sentence.fault ? "message fault" : "message notice"}>
          <SystemSymbol className="sigil" name={sentence.fault ? "exclamationmark.triangle.fill" : "info.circle"} />
          <span>
            {sentence.text}
            {waiting ? null : (
              <>
                {" "}
                <Buttons root={root} version={o.version} disabled={false} />
              </>
            )}
          </span>
        </p>
      );
    }
    case "told":
      if (o.outcome.outcome === "available") return null;
      return (
        <p className="message notice">
          <SystemSymbol className="sigil" name="info.circle" />
          <span>{checkedSentence(o.outcome, platform)}</span>
          <button aria-label="Dismiss" onClick={root.notNow}>
            <SystemSymbol className="sigil" name="xmark" />
          </button>
        </p>
      );
  }
}

// The update notices of a screen: the sign-in screen shows the window notice and then the offer,
// the job list the offer and then the window notice, a job's page the waiting window notice.
export function UpdateNotices({ screen, ...props }: NoticeProps & { screen: "sign-in" | "jobs" | "job" }) {
  const { root, platform } = props;
  if (screen === "job") return <UpdateWindowNotice root={root} platform={platform} waiting />;
  const window = <UpdateWindowNotice root={root} platform={platform} />;
  const offering = <UpdateOffering {...props} />;
  return screen === "sign-in" ? (
    <>
      {window}
      {offering}
    </>
  ) : (
    <>
      {offering}
      {window}
    </>
  );
}
