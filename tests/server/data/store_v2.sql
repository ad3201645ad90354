--
-- PostgreSQL database dump
--


-- Dumped from database version 15.18 (Debian 15.18-0+deb12u1)
-- Dumped by pg_dump version 15.18 (Debian 15.18-0+deb12u1)

SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET xmloption = content;
SET client_min_messages = warning;
SET row_security = off;

SET default_tablespace = '';

SET default_table_access_method = heap;

--
-- Name: deal_courses; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.deal_courses (
    deal_id bigint NOT NULL,
    banker integer NOT NULL,
    finish_order text NOT NULL,
    moves text NOT NULL,
    hands text DEFAULT ''::text NOT NULL
);


--
-- Name: deal_seats; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.deal_seats (
    deal_id bigint NOT NULL,
    chair integer NOT NULL,
    user_id integer NOT NULL,
    units integer NOT NULL,
    points integer NOT NULL,
    silver integer NOT NULL
);


--
-- Name: deals; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.deals (
    deal_id bigint NOT NULL,
    table_no integer NOT NULL,
    game_no integer NOT NULL,
    flags integer NOT NULL,
    settled_at bigint DEFAULT (EXTRACT(epoch FROM now()))::bigint NOT NULL,
    deal_key bigint
);


--
-- Name: deals_deal_id_seq; Type: SEQUENCE; Schema: public; Owner: -
--

CREATE SEQUENCE public.deals_deal_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


--
-- Name: deals_deal_id_seq; Type: SEQUENCE OWNED BY; Schema: public; Owner: -
--

ALTER SEQUENCE public.deals_deal_id_seq OWNED BY public.deals.deal_id;


--
-- Name: penalties; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.penalties (
    id bigint NOT NULL,
    user_id integer NOT NULL,
    points integer NOT NULL,
    silver integer NOT NULL
);


--
-- Name: penalties_id_seq; Type: SEQUENCE; Schema: public; Owner: -
--

CREATE SEQUENCE public.penalties_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


--
-- Name: penalties_id_seq; Type: SEQUENCE OWNED BY; Schema: public; Owner: -
--

ALTER SEQUENCE public.penalties_id_seq OWNED BY public.penalties.id;


--
-- Name: schema_version; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.schema_version (
    version integer NOT NULL
);


--
-- Name: seat_tickets; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.seat_tickets (
    user_id integer NOT NULL,
    room_id integer NOT NULL,
    table_no integer NOT NULL,
    chair_no integer NOT NULL,
    watcher integer NOT NULL,
    secret bytea
);


--
-- Name: users; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.users (
    user_id integer NOT NULL,
    name text NOT NULL,
    nickname text DEFAULT ''::text NOT NULL,
    portrait integer DEFAULT 0 NOT NULL,
    points integer DEFAULT 0 NOT NULL,
    silver integer DEFAULT 0 NOT NULL,
    level integer DEFAULT 0 NOT NULL,
    wins integer DEFAULT 0 NOT NULL,
    losses integer DEFAULT 0 NOT NULL,
    draws integer DEFAULT 0 NOT NULL,
    experience integer DEFAULT 0 NOT NULL,
    broken integer DEFAULT 0 NOT NULL
);


--
-- Name: deals deal_id; Type: DEFAULT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.deals ALTER COLUMN deal_id SET DEFAULT nextval('public.deals_deal_id_seq'::regclass);


--
-- Name: penalties id; Type: DEFAULT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.penalties ALTER COLUMN id SET DEFAULT nextval('public.penalties_id_seq'::regclass);


--
-- Data for Name: deal_courses; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.deal_courses VALUES (1, 0, '0,1,2,3,4', 'play 0 12,13
pass 1
', '0,5;1,6;2,7;3,8;4,9');
INSERT INTO public.deal_courses VALUES (2, 1, '0,1,2,3,4', 'play 0 12,13
pass 1
', '0,5;1,6;2,7;3,8;4,9');


--
-- Data for Name: deal_seats; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.deal_seats VALUES (1, 0, 100, 4, 8, 400);
INSERT INTO public.deal_seats VALUES (1, 1, 101, 2, 4, 200);
INSERT INTO public.deal_seats VALUES (1, 2, 102, -2, -4, -200);
INSERT INTO public.deal_seats VALUES (1, 3, 103, -2, -4, -200);
INSERT INTO public.deal_seats VALUES (1, 4, 104, -2, -4, -200);
INSERT INTO public.deal_seats VALUES (2, 0, 100, -2, -4, -200);
INSERT INTO public.deal_seats VALUES (2, 1, 101, -2, -4, -200);
INSERT INTO public.deal_seats VALUES (2, 2, 102, 0, 0, 0);
INSERT INTO public.deal_seats VALUES (2, 3, 103, 2, 4, 200);
INSERT INTO public.deal_seats VALUES (2, 4, 104, 2, 4, 200);
INSERT INTO public.deal_seats VALUES (3, 0, 100, 1, 2, 100);
INSERT INTO public.deal_seats VALUES (3, 1, 101, -1, -2, -100);
INSERT INTO public.deal_seats VALUES (3, 2, 102, 1, 2, 100);
INSERT INTO public.deal_seats VALUES (3, 3, 103, -1, -2, -100);
INSERT INTO public.deal_seats VALUES (3, 4, 104, 0, 0, 0);


--
-- Data for Name: deals; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.deals VALUES (1, 3, 1, 0, 1799102266, 7319449900216024479);
INSERT INTO public.deals VALUES (2, 3, 2, 0, 1799102266, 8193265859483698055);
INSERT INTO public.deals VALUES (3, 3, 3, 0, 1799102266, 1977715469464084860);


--
-- Data for Name: penalties; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.penalties VALUES (1, 104, -4, -400);


--
-- Data for Name: schema_version; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.schema_version VALUES (1);
INSERT INTO public.schema_version VALUES (2);


--
-- Data for Name: seat_tickets; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.seat_tickets VALUES (100, 1, 3, 0, 0, '\x07070707070707070707070707070707');
INSERT INTO public.seat_tickets VALUES (101, 1, 3, 1, 1, '\x00000000000000000000000000000000');


--
-- Data for Name: users; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.users VALUES (100, '玩家0', '', 0, 106, 1300, 3, 2, 1, 0, 90, 0);
INSERT INTO public.users VALUES (101, '玩家1', '', 0, 98, 900, 2, 1, 2, 0, 90, 0);
INSERT INTO public.users VALUES (102, '玩家2', '', 0, 98, 900, 2, 1, 1, 1, 90, 0);
INSERT INTO public.users VALUES (103, '玩家3', '', 0, 98, 900, 2, 1, 2, 0, 90, 0);
INSERT INTO public.users VALUES (104, '玩家4', '', 0, 96, 600, 2, 1, 2, 1, 90, 0);


--
-- Name: deals_deal_id_seq; Type: SEQUENCE SET; Schema: public; Owner: -
--

SELECT pg_catalog.setval('public.deals_deal_id_seq', 3, true);


--
-- Name: penalties_id_seq; Type: SEQUENCE SET; Schema: public; Owner: -
--

SELECT pg_catalog.setval('public.penalties_id_seq', 1, true);


--
-- Name: deal_courses deal_courses_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.deal_courses
    ADD CONSTRAINT deal_courses_pkey PRIMARY KEY (deal_id);


--
-- Name: deal_seats deal_seats_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.deal_seats
    ADD CONSTRAINT deal_seats_pkey PRIMARY KEY (deal_id, chair);


--
-- Name: deals deals_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.deals
    ADD CONSTRAINT deals_pkey PRIMARY KEY (deal_id);


--
-- Name: penalties penalties_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.penalties
    ADD CONSTRAINT penalties_pkey PRIMARY KEY (id);


--
-- Name: seat_tickets seat_tickets_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.seat_tickets
    ADD CONSTRAINT seat_tickets_pkey PRIMARY KEY (user_id);


--
-- Name: users users_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.users
    ADD CONSTRAINT users_pkey PRIMARY KEY (user_id);


--
-- Name: deal_seats_user; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX deal_seats_user ON public.deal_seats USING btree (user_id);


--
-- Name: deals_key; Type: INDEX; Schema: public; Owner: -
--

CREATE UNIQUE INDEX deals_key ON public.deals USING btree (deal_key);


--
-- Name: deal_courses deal_courses_deal_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.deal_courses
    ADD CONSTRAINT deal_courses_deal_id_fkey FOREIGN KEY (deal_id) REFERENCES public.deals(deal_id);


--
-- Name: deal_seats deal_seats_deal_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.deal_seats
    ADD CONSTRAINT deal_seats_deal_id_fkey FOREIGN KEY (deal_id) REFERENCES public.deals(deal_id);


--
-- PostgreSQL database dump complete
--


